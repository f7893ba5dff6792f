/*
 * Follows symbolic links among a commit's changes, or the index's when `commit` is empty, so that
 * the gate checks what they point to. follow_links reads each added or changed link's text,
 * resolves it against the link's directory with link_target and looks the target up with
 * entries_at; a link to another link is followed again, up to kMaxHops. A file target records its
 * object under the link's own path; a directory target adds the candidates below it, renamed under
 * the link's path. A link that leaves the repository, names nothing or chains too far gets a note
 * and, when it is a candidate itself, is dropped.
 */
#include "core/gate/links.hpp"

#include <filesystem>
#include <optional>

#include "core/gate/candidates.hpp"
#include "core/git/cat_file.hpp"
#include "core/git/run.hpp"

namespace kestrane {
namespace fs = std::filesystem;
namespace {

// Bounds the links followed in one chain, which also stops a cycle of links from looping for ever.
constexpr int kMaxHops = 8;

struct Entry {
  std::uint32_t mode = 0;
  std::string oid;
  std::string path;
};

// The entries at `path` or below it: `git ls-files -s` for the index, `git ls-tree -r`
// for a commit; stage-0 entries only.
std::vector<Entry> entries_at(const std::string& root, const std::string& commit, const std::string& path) {
  std::vector<Entry> out;
  const bool index = commit.empty();
  const auto fields = index ? git::nul_fields(root, {"ls-files", "-s", "-z", "--", path})
                            : git::nul_fields(root, {"ls-tree", "-r", "-z", commit, "--", path});
  for (const std::string& field : fields) {
    const std::size_t tab = field.find('\t');
    if (tab == std::string::npos) continue;
    // "<mode> <oid> <stage>" or "<mode> <type> <oid>".
    const std::string_view meta = std::string_view(field).substr(0, tab);
    const std::size_t first = meta.find(' ');
    const std::size_t second = meta.find(' ', first + 1);
    if (first == std::string_view::npos || second == std::string_view::npos) continue;
    Entry entry;
    // The mode's digits are read as octal, so "120000" becomes 0120000, the form compared with
    // kLinkMode and 0160000 below.
    for (char c : meta.substr(0, first)) entry.mode = entry.mode * 8 + static_cast<std::uint32_t>(c - '0');
    if (index) {
      // Entries at a non-zero stage belong to a merge conflict and are skipped.
      if (meta.substr(second + 1) != "0") continue;
      entry.oid = std::string(meta.substr(first + 1, second - first - 1));
    } else {
      entry.oid = std::string(meta.substr(second + 1));
    }
    entry.path = field.substr(tab + 1);
    out.push_back(std::move(entry));
  }
  return out;
}

// The repository path a link at `at` holding `text` names; nullopt when it leaves the
// repository or leads into .git.
std::optional<std::string> link_target(const std::string& at, const std::string& text) {
  // For example, link "src/a" holding "../b/c" normalises to "b/c"; holding "../../x" gives "../x"
  // and is refused, as is any absolute text.
  if (text.empty() || text.front() == '/') return std::nullopt;
  const fs::path joined = (fs::path(at).parent_path() / text).lexically_normal();
  if (joined.empty() || joined == ".") return std::nullopt;
  const auto first = *joined.begin();
  if (first == ".." || first == ".git") return std::nullopt;
  std::string out = joined.generic_string();
  while (out.ends_with('/')) out.pop_back();
  return out;
}

std::optional<std::string> blob_text(const std::string& root, const std::string& oid) {
  auto blobs = git::read_blobs(root, {oid});
  if (blobs.empty()) return std::nullopt;
  return blobs.front();
}

}  // namespace

LinkedCandidates follow_links(const std::vector<git::Change>& changes, const Config& config,
                              const std::string& commit) {
  LinkedCandidates result;
  for (const auto& change : changes) {
    // Deleted entries, entries that are not links and those without an object are left as they
    // are.
    if (change.status == 'D' || change.mode != kLinkMode || change.blob.empty()) continue;
    // Whether the link's own path passes the filter decides whether it is a candidate in its own
    // right.
    const bool candidate = passes_path_filter(change.path, config.roots, config.exts);
    std::string at = change.path;
    std::string oid = change.blob;
    std::optional<std::string> why_not;
    std::vector<Entry> found;
    for (int hop = 0;; ++hop) {
      const auto text = blob_text(config.root, oid);
      const auto target = text ? link_target(at, *text) : std::nullopt;
      if (!target) {
        why_not = "a symbolic link to " + text.value_or("?") + ", which leads out of the repository";
        break;
      }
      found = entries_at(config.root, commit, *target);
      if (found.empty()) {
        why_not = "a symbolic link to " + *text + ", which names nothing in the commit";
        break;
      }
      // A single entry at exactly the target with a link's mode: the next hop starts from that
      // link's location and object.
      if (found.size() == 1 && found.front().path == *target && found.front().mode == kLinkMode) {
        if (hop + 1 >= kMaxHops) {
          why_not = "a chain of more than 8 symbolic links";
          break;
        }
        at = *target;
        oid = found.front().oid;
        continue;
      }
      // A file: its content; a directory: the candidates below it, under the link's names.
      if (found.size() == 1 && found.front().path == *target) {
        // The link's path is checked with the target's content, recorded only when the link is
        // itself a candidate.
        if (candidate) result.objects[change.path] = found.front().oid;
        found.clear();
        break;
      }
      for (const auto& entry : found) {
        // Links and submodule entries (0160000) below a directory are not followed.
        if (entry.mode == kLinkMode || entry.mode == 0160000) continue;
        // For example, link "lib" to "vendor/lib" turns the entry "vendor/lib/a.cpp" into
        // "lib/a.cpp".
        const std::string named = change.path + entry.path.substr(target->size());
        if (!passes_path_filter(named, config.roots, config.exts)) continue;
        result.added.push_back(named);
        result.objects[named] = entry.oid;
      }
      break;
    }
    if (why_not) {
      // Only a link the gate would check, or one that may hide candidates, is worth a line.
      if (candidate) result.dropped.push_back(change.path);
      result.notes.push_back(change.path + ": " + *why_not + " — not followed");
    }
  }
  return result;
}

}  // namespace kestrane
