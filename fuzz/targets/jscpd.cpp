// jscpd's JSON report, the clones chosen from it, and its reported names made relative.
#include "core/checkers/jscpd.hpp"
#include "core/util/json.hpp"
#include "fuzz/support.hpp"
#include "fuzz/targets.hpp"

namespace kestrane::fuzz {

int jscpd(const std::uint8_t* data, std::size_t size) {
  const auto text = as_text(data, size);
  auto report = util::parse_json(text);
  if (!report) return 0;
  (void)checkers::jscpd::min_tokens(*report);
  const auto clones = checkers::jscpd::parse_report(*report);
  std::vector<std::string> files;
  for (const auto& c : clones) {
    files.push_back(checkers::jscpd::repo_relative(c.first.name, "/repo"));
    (void)checkers::jscpd::repo_relative(c.second.name, "/repo/");
  }
  // Choosing clones reads each chosen side's line below a root that does not exist;
  // absolute names are left out so that no input reads a device such as /dev/stdin.
  std::vector<checkers::jscpd::Clone> relative;
  for (const auto& c : clones)
    if (!c.first.name.starts_with('/') && !c.second.name.starts_with('/')) relative.push_back(c);
  static const std::string root = (scratch_dir() / "jscpd-root").string();
  const auto all = checkers::jscpd::select_clones(relative, std::nullopt, root);
  require(all.size() == relative.size(), "a full scan dropped a clone");
  (void)checkers::jscpd::select_clones(relative, files, root);
  return 0;
}

}  // namespace kestrane::fuzz
