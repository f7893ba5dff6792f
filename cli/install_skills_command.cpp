// install-skills [--force]
#include <filesystem>
#include <ostream>

#include "cli/commands.hpp"
#include "cli/exit_status.hpp"
#include "cli/tool_files.hpp"
#include "core/install/skills.hpp"
#include "core/tool_root.hpp"
#include "core/util/paths.hpp"
#include "core/util/try.hpp"

namespace kestrane::cli {

// Copies the bundled skills from <tool root>/skills into <home>/.claude/skills; --force goes to
// install_skills, and its error leaves through KESTRANE_TRY_AS.
Outcome cmd_install_skills(const Args& args, std::ostream& out, std::ostream&, const std::string& home) {
  if (auto missing = missing_tool_files()) return std::unexpected(*missing);
  namespace fs = std::filesystem;
  const std::string source = util::path_text(fs::path(tool_root()) / "skills");
  const std::string target = util::path_text(fs::path(home) / ".claude" / "skills");
  KESTRANE_TRY_AS(results, install::install_skills(source, target, has_word(args, "--force")));
  // An empty result still prints a line, so a successful run never ends silently.
  if (results->empty()) out << "kestrane: no skills to install\n";
  for (const auto& r : *results) out << "kestrane: skill " << r.name << " — " << r.status << '\n';
  return kOk;
}

}  // namespace kestrane::cli
