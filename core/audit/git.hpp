#pragma once
// git for the audit: any failure reads as empty output, so a missing fact is simply absent.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane::audit {

// `git <args>` in `root`; standard output as UTF-8 (invalid sequences replaced), or ""
// when git cannot start or exits non-zero. Pathspecs are taken literally and paths are
// printed unquoted.
std::string run_git(const std::string& root, const std::vector<std::string>& args);

// The text of each `<revision>:<path>` as `git show` would print a file, in one
// `git cat-file --batch`; nullopt for an object that is missing or not a file.
std::vector<std::optional<std::string>> read_blobs(const std::string& root, const std::vector<std::string>& names);

using ChurnMap = std::map<std::string, std::uint32_t>;

// Commits of the last `days` days touching each path.
ChurnMap churn(const std::string& root, std::uint32_t days);

// "--since=<days> days ago"
std::string since_days_ago(std::uint32_t days);

}  // namespace kestrane::audit
