#include "core/gate/filters.hpp"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "core/git/cat_file.hpp"
#include "core/git/run.hpp"
#include "core/util/fs.hpp"
#include "core/util/paths.hpp"
#include "core/util/temp_dir.hpp"

namespace kestrane {
namespace fs = std::filesystem;
namespace {

constexpr std::chrono::seconds kFilterTime{60};
constexpr std::size_t kFilterOutput = std::size_t{64} << 20;

// Whether git could find a `filter` attribute for any of the files: an attributes file
// beside them or above them, in the repository's info directory, or the user's.
bool attributes_possible(const std::string& root, const std::vector<std::string>& candidates) {
  const fs::path top(root);
  const fs::path dot_git = top / ".git";
  if (!fs::is_directory(fs::symlink_status(dot_git))) return true;  // a linked work tree: ask git
  if (util::entry_exists(dot_git / "info" / "attributes")) return true;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  if (xdg != nullptr && *xdg != '\0' && util::entry_exists(fs::path(xdg) / "git" / "attributes")) return true;
  if (home != nullptr && *home != '\0' && util::entry_exists(fs::path(home) / ".config" / "git" / "attributes"))
    return true;
  std::set<fs::path> seen;
  for (const auto& candidate : candidates) {
    for (fs::path dir = fs::path(candidate).parent_path();; dir = dir.parent_path()) {
      if (!seen.insert(dir).second) break;
      if (util::entry_exists(top / dir / ".gitattributes")) return true;
      if (dir.empty()) break;
    }
  }
  return false;
}

struct FilterSettings {
  std::set<std::string> configured;  // any of clean, smudge, process
  std::set<std::string> runnable;    // smudge or process: the checked-out side can be made
};

FilterSettings filter_settings(const std::string& root) {
  FilterSettings settings;
  const auto fields = git::nul_fields(root, {"config", "-z", "--get-regexp", "^filter\\..*\\.(clean|smudge|process)$"});
  for (const auto& field : fields) {
    // "filter.<name>.smudge\n<value>"
    const std::string key = field.substr(0, field.find('\n'));
    const std::size_t last = key.rfind('.');
    if (!key.starts_with("filter.") || last <= 7) continue;
    const std::string name = key.substr(7, last - 7);
    settings.configured.insert(name);
    if (!key.ends_with(".clean")) settings.runnable.insert(name);
  }
  return settings;
}

Violation refusal(const std::string& path, const std::string& filter, const std::string& why) {
  Violation v;
  v.ruleId = "filter-not-run";
  v.severity = "critical";
  v.category = "integrity";
  v.file = path;
  v.line = 1;
  v.message = "stored through the \"" + filter + "\" filter, " + why + " — its content was not checked";
  v.snippet = v.message;
  v.resolution = "Install the filter (for LFS: git lfs install) so that the gate reads the file as it is checked out.";
  v.engine = "gate";
  return v;
}

// Where git looks up a run's attributes. A staged run asks the index. For a commit, git
// 2.39 has no `--attr-source`, and `cat-file --filters` reads the work tree's attributes
// files only: the commit's attributes files on the candidates' paths are written into a
// scratch work tree, and git is pointed there with an empty index, for `check-attr` and
// for the filter runs alike, whatever the real work tree and index hold. When the
// scratch cannot be made, the work tree answers, as git alone would.
class AttributeSource {
 public:
  AttributeSource(const std::string& root, const std::string& commit, const std::vector<std::string>& candidates) {
    if (commit.empty()) return;
    const auto git_dir = git::single_line(root, {"rev-parse", "--absolute-git-dir"});
    if (!git_dir || git_dir->empty()) return;
    std::set<std::string> dirs;
    for (const auto& candidate : candidates) {
      for (fs::path dir = fs::path(candidate).parent_path();; dir = dir.parent_path()) {
        if (!dirs.insert(util::path_text(dir)).second || dir.empty()) break;
      }
    }
    std::vector<std::string> names;
    for (const auto& dir : dirs) names.push_back(commit + ":" + (dir.empty() ? "" : dir + "/") + ".gitattributes");
    const auto entries = git::read_blob_entries(root, names, {kAttributesBytes, kAttributesBytes * 16});
    auto scratch = util::ScopedTempDir::create("kestrane-attributes-");
    if (!scratch) return;
    const fs::path tree = scratch->path() / "tree";
    std::size_t i = 0;
    for (const auto& dir : dirs) {
      const auto& entry = entries[i++];
      if (!entry.found || !entry.bytes) continue;
      const fs::path at = dir.empty() ? tree : util::join(tree, dir);
      std::error_code ec;
      fs::create_directories(at, ec);
      if (ec || !util::write_file_atomic(at / ".gitattributes", *entry.bytes, 0600, util::Durability::Unflushed))
        return;
    }
    std::error_code ec;
    fs::create_directories(tree, ec);
    if (ec) return;
    index_ = util::path_text(scratch->path() / "index");  // never written: an empty index
    tree_ = util::path_text(tree);
    git_dir_ = *git_dir;
    scratch_ = std::move(*scratch);
  }
  // git's arguments, run in dir(), with the repository and the scratch work tree put
  // before `args` (git reads a work tree's attributes files from where it runs).
  std::vector<std::string> args(std::vector<std::string> args) const {
    if (!tree_.empty()) args.insert(args.begin(), {"--git-dir=" + git_dir_, "--work-tree=" + tree_});
    return args;
  }
  const std::string& dir(const std::string& root) const { return tree_.empty() ? root : tree_; }
  const std::string& index() const { return index_; }
  // Whether check-attr asks the index: a staged run's, never the scratch's empty one.
  bool from_index(const std::string& commit) const { return commit.empty(); }

 private:
  static constexpr std::size_t kAttributesBytes = std::size_t{1} << 20;
  std::optional<util::ScopedTempDir> scratch_;
  std::string index_;
  std::string tree_;
  std::string git_dir_;
};

}  // namespace

FilteredCandidates apply_filters(const std::vector<std::string>& candidates, const Config& config,
                                 const std::string& commit, const std::map<std::string, std::string>& objects) {
  FilteredCandidates result;
  if (candidates.empty()) return result;
  // A staged run asks git only when an attributes file could be there; a commit's
  // attributes files need not be in the work tree at all.
  if (commit.empty() && !attributes_possible(config.root, candidates)) return result;
  const AttributeSource source(config.root, commit, candidates);
  std::vector<std::string> check{"check-attr", "-z"};
  if (source.from_index(commit)) check.push_back("--cached");
  check.insert(check.end(), {"filter", "--"});
  check.insert(check.end(), candidates.begin(), candidates.end());
  const auto checked = git::run_with_index(source.dir(config.root), source.args(check), source.index());
  const auto fields = checked.ok() ? git::split_nul(checked.out) : std::vector<std::string>{};
  std::optional<FilterSettings> settings;
  // "<path>\0filter\0<value>\0" per file.
  for (std::size_t i = 0; i + 2 < fields.size(); i += 3) {
    const std::string& path = fields[i];
    const std::string& value = fields[i + 2];
    if (value == "unspecified" || value == "unset" || value == "set") continue;
    if (!settings) settings = filter_settings(config.root);
    // A filter unknown here ran no clean side when the file was staged: the index holds
    // the bytes as they were.
    if (commit.empty() && !settings->configured.contains(value)) continue;
    if (!settings->runnable.contains(value)) {
      result.refused.push_back(refusal(path, value, "which is not configured here"));
      continue;
    }
    auto object = objects.find(path);
    const std::string name = object != objects.end() ? object->second
                             : commit.empty()        ? ":0:" + path
                                                     : commit + ":" + path;
    // Required, so that a failing filter is an error instead of the stored bytes passed on.
    const auto run = git::run_bounded(
        source.dir(config.root),
        source.args({"-c", "filter." + value + ".required=true", "cat-file", "--filters", "--path=" + path, name}),
        kFilterTime, kFilterOutput, source.index());
    if (!run.ok()) {
      const std::string why = run.limitHit ? run.status_text() : "which failed (" + run.status_text() + ")";
      result.refused.push_back(refusal(path, value, why));
      continue;
    }
    result.texts[path] = run.out;
  }
  return result;
}

std::optional<std::string> ReplacedTexts::read(const std::string& path) {
  if (auto it = texts_.find(path); it != texts_.end()) return it->second;
  return inner_.read(path);
}

bool ReplacedTexts::read_blocks(const std::string& path, const std::function<void(std::string_view)>& consume) {
  if (auto it = texts_.find(path); it != texts_.end()) {
    consume(it->second);
    return true;
  }
  return inner_.read_blocks(path, consume);
}

}  // namespace kestrane
