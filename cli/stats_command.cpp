// `stats`: the incident dashboard from the global log, or the project log with --config.
#include <filesystem>

#include "cli/commands.hpp"
#include "cli/exit_status.hpp"
#include "core/stats/dashboard.hpp"
#include "core/stats/record.hpp"
#include "core/util/paths.hpp"
#include "core/util/try.hpp"

namespace kestrane::cli {

// With --config the log is stats.jsonl in that configuration's directory; without it,
// <home>/.kestrane/stats.jsonl; --since is passed on to both the grouped view and the dashboard.
Outcome cmd_stats(const Args& args, std::ostream& out, std::ostream& err, const std::string& home) {
  const bool json = has_word(args, "--json");
  const std::optional<std::string> since = flag_value(args, "--since");

  std::filesystem::path log;
  if (auto config_path = flag_value(args, "--config")) {
    KESTRANE_TRY_AS(config, load_config(*config_path));
    log = util::join(config->configDir, "stats.jsonl");
  } else {
    log = util::join(util::join(home, ".kestrane"), "stats.jsonl");
  }
  const auto rows = stats::read_rows(log.string());

  // --by is first tested as a word, so a --by with no value or with an unknown dimension is a
  // usage error rather than a silent fall back to the dashboard.
  if (has_word(args, "--by")) {
    auto by = flag_value(args, "--by");
    if (!by || !stats::is_dimension(*by)) {
      err << "kestrane: --by must be " << stats::kDimensions << '\n';
      return kUsage;
    }
    KESTRANE_TRY_AS(section, stats::group_rows(rows, *by, since));
    out << stats::render_section(*section, json) << '\n';
  } else {
    // The dashboard also takes project_ledgers(), which the grouped view does not use.
    KESTRANE_TRY_AS(dashboard, stats::build_dashboard(rows, since, stats::project_ledgers()));
    out << stats::render_dashboard(*dashboard, json) << '\n';
  }
  out.flush();
  return kOk;
}

}  // namespace kestrane::cli
