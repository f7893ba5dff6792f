/*
 * Thin adapters between the audit and the git helpers. Blob text is made valid UTF-8 here so that
 * later regex matching can rely on it. churn reads the window's history once and counts it.
 */
#include "core/audit/git.hpp"

#include "core/audit/history.hpp"
#include "core/git/cat_file.hpp"
#include "core/git/run.hpp"
#include "core/util/text.hpp"

namespace kestrane::audit {

std::string run_git(const std::string& root, const std::vector<std::string>& args) { return git::text(root, args); }

std::vector<std::optional<std::string>> read_blobs(const std::string& root, const std::vector<std::string>& names) {
  auto blobs = git::read_blobs(root, names);
  for (auto& blob : blobs)
    if (blob) *blob = util::lossy_utf8(*blob);
  return blobs;
}

std::string since_days_ago(std::uint32_t days) { return "--since=" + std::to_string(days) + " days ago"; }

ChurnMap churn(const std::string& root, std::uint32_t days) {
  auto history = read_history(root, days);
  // A failed history read gives an empty map; the error text is dropped here.
  return history ? churn_of(*history) : ChurnMap{};
}

}  // namespace kestrane::audit
