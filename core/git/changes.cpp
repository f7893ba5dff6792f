#include "core/git/changes.hpp"

#include "core/git/run.hpp"
#include "core/util/text.hpp"

namespace kestrane::git {
namespace {

bool all_zero(std::string_view oid) { return oid.find_first_not_of('0') == std::string_view::npos; }

// `--raw -z` records: ":<mode> <mode> <oid> <oid> <status>\0<path>\0", with a second
// path for renames and copies ("R100\0<old>\0<new>\0").
// A record it cannot read makes the whole listing unreadable: a listing cut short would
// leave changed files unchecked.
std::optional<std::vector<Change>> parse_raw(const std::vector<std::string>& fields) {
  std::vector<Change> changes;
  std::size_t i = 0;
  while (i < fields.size()) {
    const std::string& meta = fields[i++];
    if (!meta.starts_with(':')) return std::nullopt;
    std::size_t space = meta.rfind(' ');
    if (space == std::string::npos || space + 1 >= meta.size() || space == 0) return std::nullopt;
    Change change;
    change.status = meta[space + 1];
    // ":<old mode> <new mode> ...": the new side's mode, in octal.
    if (const std::size_t second = meta.find(' '); second != std::string::npos) {
      for (std::size_t k = second + 1; k < meta.size() && meta[k] >= '0' && meta[k] <= '7'; ++k)
        change.mode = change.mode * 8 + static_cast<std::uint32_t>(meta[k] - '0');
    }
    std::size_t oid_end = space;
    std::size_t oid_start = meta.rfind(' ', oid_end - 1);
    if (oid_start == std::string::npos) return std::nullopt;
    std::string_view oid = std::string_view(meta).substr(oid_start + 1, oid_end - oid_start - 1);
    if (!all_zero(oid)) change.blob = std::string(oid);
    const bool two_paths = change.status == 'R' || change.status == 'C';
    if (i + (two_paths ? 1 : 0) >= fields.size()) return std::nullopt;
    if (two_paths) change.oldPath = fields[i++];
    change.path = fields[i++];
    if (change.status == 'D') change.blob.clear();
    changes.push_back(std::move(change));
  }
  return changes;
}

}  // namespace

namespace {

// The first line of git's complaint that is not empty.
std::string first_line(std::string_view text) {
  for (std::string_view line : util::split_lines(text))
    if (!util::trim(line).empty()) return std::string(util::trim(line));
  return {};
}

// `what` names the command in the message ("git diff --cached").
Listing listed(const std::string& root, const std::vector<std::string>& args, std::string_view what) {
  auto result = run(root, args);
  if (!result.ok()) {
    std::string why =
        result.started ? first_line(util::lossy_utf8(result.err)) : "could not start git (" + result.startError + ")";
    // Outside a repository git takes `diff` for `diff --no-index` and rejects its options.
    if (result.started && result.err.find("git diff --no-index") != std::string::npos) why = "not a git repository";
    if (why.empty()) why = result.status_text();
    return std::unexpected(std::string(what) + " failed: " + why);
  }
  auto changes = parse_raw(split_nul(result.out));
  if (!changes) return std::unexpected(std::string(what) + " printed a listing that could not be read");
  return std::move(*changes);
}

}  // namespace

Listing list_staged_changes(const std::string& root) {
  return listed(root, {"diff", "--cached", "--raw", "-z", "-M", "--no-abbrev", "--no-ext-diff", "--no-relative"},
                "git diff --cached");
}

Listing list_changes_between(const std::string& root, const std::string& from, const std::string& to) {
  return listed(root, {"diff", "--raw", "-z", "-M", "--no-abbrev", "--no-ext-diff", "--no-relative", from, to, "--"},
                "git diff " + from + " " + to);
}

namespace {

// Both commits from one rev-parse (two object ids, one per line); nullopt when it fails
// or prints anything else (a name that is a range, say): then each is asked alone.
std::optional<std::pair<std::string, std::string>> both_commits(const std::string& root, const std::string& base) {
  const auto result = run(root, {"rev-parse", "--end-of-options", base + "^{commit}", "HEAD^{commit}"});
  if (!result.ok() || !result.out.ends_with('\n')) return std::nullopt;
  auto lines = util::split_lines(result.out);
  // Some versions of git echo the separator itself.
  if (!lines.empty() && lines.front() == "--end-of-options") lines.erase(lines.begin());
  if (lines.size() != 2 || !is_object_id(lines[0]) || !is_object_id(lines[1])) return std::nullopt;
  return std::pair{std::string(lines[0]), std::string(lines[1])};
}

}  // namespace

std::expected<BranchRange, std::string> branch_range(const std::string& root, const std::string& base) {
  // The name never reaches git as an option, whatever it starts with.
  std::optional<std::string> commit, head;
  if (auto both = both_commits(root, base)) {
    commit = std::move(both->first);
    head = std::move(both->second);
  } else {
    commit = single_line(root, {"rev-parse", "--verify", "--quiet", "--end-of-options", base + "^{commit}"});
    if (!commit) return std::unexpected("--diff: '" + base + "' is not a commit, branch or tag of this repository");
    head = single_line(root, {"rev-parse", "--verify", "--quiet", "HEAD^{commit}"});
    if (!head) return std::unexpected("--diff: HEAD has no commit yet");
  }
  auto merge_base = single_line(root, {"merge-base", *commit, *head});
  if (merge_base) return BranchRange{*merge_base, *head};
  if (single_line(root, {"rev-parse", "--is-shallow-repository"}) == "true")
    return std::unexpected("--diff: '" + base +
                           "' and HEAD have no common commit in this shallow clone — fetch more history "
                           "(git fetch --unshallow, or a checkout with fetch-depth: 0)");
  return std::unexpected("--diff: '" + base + "' and HEAD have no common commit");
}

std::map<std::string, std::string> renames_of(const std::vector<Change>& changes) {
  std::map<std::string, std::string> renames;
  for (const auto& change : changes)
    if (change.status == 'R') renames.emplace(change.path, change.oldPath);
  return renames;
}

std::map<std::string, std::string> renames_since(const std::string& root, const std::string& commit,
                                                 const std::map<std::string, std::string>& staged) {
  // Commit by commit, oldest first: each rename is detected against its own commit, so a
  // file that was renamed and edited several times is still followed.
  const auto fields = nul_fields(root, {"log", "--reverse", "-z", "-M", "--diff-filter=R", "--name-status",
                                        "--format=%x01", commit + "..HEAD", "--"});
  std::map<std::string, std::string> origin;  // current path -> path at `commit`
  auto follow = [&](const std::string& from, const std::string& to) {
    auto known = origin.find(from);
    std::string first = known == origin.end() ? from : known->second;
    if (known != origin.end()) origin.erase(known);
    origin.insert_or_assign(to, std::move(first));
  };
  for (std::size_t i = 0; i < fields.size(); ++i) {
    std::string_view field = fields[i];
    while (field.starts_with('\n')) field.remove_prefix(1);
    if (field.empty() || field.starts_with('\x01')) continue;
    const bool two_paths = field.starts_with('R') || field.starts_with('C');
    if (i + (two_paths ? 2 : 1) >= fields.size()) break;
    if (!two_paths) {
      ++i;
      continue;
    }
    const std::string& from = fields[i + 1];
    const std::string& to = fields[i + 2];
    if (field.starts_with('R')) follow(from, to);
    i += 2;
  }
  for (const auto& [to, from] : staged) follow(from, to);
  std::erase_if(origin, [](const auto& entry) { return entry.first == entry.second; });
  return origin;
}

std::optional<std::string> last_commit_touching(const std::string& root, const std::string& path) {
  return single_line(root, {"log", "-1", "--format=%H", "--", path});
}

}  // namespace kestrane::git
