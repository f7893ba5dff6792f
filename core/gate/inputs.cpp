/*
 * Reads the gate's own files (configuration, suppressions, baseline) as the working tree, the
 * index and a commit hold them, and turns them into the configuration and inputs a run uses.
 * read_tracked_files gathers each file's copies, asking git for the index's and, with Heads::Now,
 * the commit's in one batch; read_heads fills in commit copies left for later. staged_inputs
 * parses the staged copies first, then reads HEAD's, uses the staged copies of tracked files and
 * warns about unstaged edits and about entries the commit adds. committed_inputs and
 * committed_config serve range runs, and staged_config picks a staged run's configuration.
 */
#include "core/gate/inputs.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <tuple>

#include "core/git/cat_file.hpp"
#include "core/git/discover.hpp"
#include "core/util/fs.hpp"
#include "core/util/paths.hpp"

namespace kestrane {
namespace fs = std::filesystem;
namespace {

// A path as a person would type it after `git add`.
std::string shell_word(const std::string& text) {
  // A word is left bare only when it is non-empty and made of characters a shell takes literally;
  // bytes from 0x80 up pass so that non-ASCII names stay readable.
  bool plain = !text.empty();
  for (unsigned char c : text)
    if (!(std::isalnum(c) || c == '_' || c == '-' || c == '.' || c == '/' || c == '+' || c == '@' || c == ',' ||
          c >= 0x80))
      plain = false;
  // A leading '-' would be taken by git add as an option, so such a word is quoted as well.
  if (plain && !text.starts_with('-')) return text;
  std::string out = "'";
  // Inside single quotes only the quote itself is special, so it is closed, escaped and reopened:
  // it's becomes 'it'\''s'.
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string not_staged_warning(const TrackedFile& file) {
  return file.relative + " differs from its staged copy — the commit is checked with the staged one; run: git add " +
         shell_word(file.relative) + " to make your changes count";
}

// Counts the staged entries whose (id, file, lineHash) triple HEAD lacks; removed entries count
// for nothing, so a commit that only prunes gives 0.
std::size_t added_suppressions(const ledger::Suppressions& staged, const ledger::Suppressions& head) {
  std::set<std::tuple<std::string, std::string, std::string>> before;
  for (const auto& e : head.entries) before.emplace(e.id, e.file, e.lineHash);
  std::size_t added = 0;
  for (const auto& e : staged.entries)
    if (!before.contains({e.id, e.file, e.lineHash})) ++added;
  return added;
}

// A new entry adds what it counts; a raised count adds the difference. An entry's count
// of 0 (a file older than counts) stands for "as many as there are": more than any number.
std::size_t added_baseline_entries(const ledger::Baseline& staged, const ledger::Baseline& head) {
  std::size_t added = 0;
  for (const auto& [hash, entry] : staged.entries) {
    auto known = head.entries.find(hash);
    // For example, HEAD's count 2 and a staged 5 add 3; a new entry with count 0 adds 1; an entry
    // whose HEAD count is 0 can never be raised and adds nothing.
    if (known == head.entries.end()) added += std::max<std::size_t>(entry.count, 1);
    else if (known->second.count != 0 && (entry.count == 0 || entry.count > known->second.count))
      added += entry.count == 0 ? 1 : entry.count - known->second.count;
  }
  return added;
}

// Warns when the working tree's copy is not what the commit holds.
void warn_unstaged(const TrackedFile& file, std::vector<std::string>& warnings) {
  // Only a file with a staged copy can differ from it; with none, a working-tree copy means the
  // index deletes the file. Callers pass tracked files only.
  if (file.staged) {
    if (file.worktree != file.staged) warnings.push_back(not_staged_warning(file));
  } else if (file.worktree) {
    warnings.push_back(file.relative + " is deleted in the index — the commit is checked without it; run: git add " +
                       shell_word(file.relative) + " to keep it");
  }
}

}  // namespace

// Only the parent directory is made canonical, so a final component that is itself a link keeps
// its own name instead of its target's; the root itself, or a path outside it, gives an empty
// result.
std::string repository_relative(const std::string& root, const std::string& path) {
  std::error_code ec;
  const fs::path file(path);
  fs::path dir = fs::weakly_canonical(file.parent_path(), ec);
  if (ec) return {};
  fs::path real_root = fs::weakly_canonical(fs::path(root), ec);
  if (ec) return {};
  auto stripped = util::strip_prefix(dir / file.filename(), real_root);
  if (!stripped || stripped->empty()) return {};
  return stripped->generic_string();
}

namespace {

// The batch names of `files`: the index's copy, then (unless left for later) the
// commit's, of each one inside the repository.
std::vector<std::string> tracked_names(const std::vector<TrackedFile>& files, const std::string& commit, Heads heads) {
  // Each file yields ":0:<relative>" (its stage-0 index entry), then "<commit>:<relative>" with
  // Heads::Now; read_tracked_files takes the blobs back in exactly this order.
  std::vector<std::string> names;
  for (const auto& file : files) {
    if (file.relative.empty()) continue;
    names.push_back(":0:" + file.relative);
    if (heads == Heads::Now) names.push_back(commit + ":" + file.relative);
  }
  return names;
}

std::vector<git::BlobEntry> read_names(const std::string& root, const std::vector<std::string>& names,
                                       git::BlobReader* session) {
  // Without a session, the names are read in a run of their own.
  return session ? session->read(names) : git::read_blob_entries(root, names, {});
}

}  // namespace

std::vector<TrackedFile> read_tracked_files(const std::string& root, const std::vector<std::string>& paths,
                                            const std::string& commit, git::BlobReader* session, Heads heads) {
  std::vector<TrackedFile> files;
  for (const auto& path : paths) {
    TrackedFile file;
    file.path = path;
    file.relative = repository_relative(root, path);
    if (auto text = util::read_file(path)) file.worktree = std::move(*text);
    // A file outside the repository has no commit copy to read, so it counts as read and
    // read_heads skips it.
    file.headRead = heads == Heads::Now || file.relative.empty();
    files.push_back(std::move(file));
  }
  // Files with an empty relative path gave no names and are skipped below too, which keeps `next`
  // in step with the blobs.
  auto blobs = read_names(root, tracked_names(files, commit, heads), session);
  std::size_t next = 0;
  for (auto& file : files) {
    if (file.relative.empty()) continue;
    file.staged = std::move(blobs[next++].bytes);
    if (heads == Heads::Now) file.head = std::move(blobs[next++].bytes);
  }
  return files;
}

void read_heads(const std::string& root, std::vector<TrackedFile>& files, const std::string& commit,
                git::BlobReader* session) {
  std::vector<std::string> names;
  for (const auto& file : files)
    if (!file.headRead) names.push_back(commit + ":" + file.relative);
  // Every head already known: git is not run.
  if (names.empty()) return;
  auto blobs = read_names(root, names, session);
  std::size_t next = 0;
  for (auto& file : files) {
    if (file.headRead) continue;
    file.head = std::move(blobs[next++].bytes);
    file.headRead = true;
  }
}

GateInputs worktree_inputs(const Config& config, bool with_baseline) {
  GateInputs inputs;
  inputs.suppressions = ledger::load_suppressions(config.suppressionsPath);
  // Without with_baseline the baseline stays nullopt.
  if (with_baseline) inputs.baseline = ledger::load_baseline(config.baselinePath);
  return inputs;
}

GateFiles read_gate_files(const Config& config, const std::string& commit, git::BlobReader* session, Heads heads) {
  auto files = read_tracked_files(config.root, {config.configPath, config.suppressionsPath, config.baselinePath},
                                  commit, session, heads);
  // The three files come back in the order of the paths above: configuration, suppressions,
  // baseline.
  return GateFiles{std::move(files[0]), std::move(files[1]), std::move(files[2])};
}

void ask_gate_files_ahead(git::BlobReader& session, const std::string& config_path) {
  const fs::path config(config_path);
  const fs::path dir = config.parent_path();
  const auto root = git::plain_top_level(dir.string());
  // No top level found: nothing is asked, and the later reads ask git themselves.
  if (!root) return;
  std::vector<TrackedFile> files;
  // In read_gate_files' order, with the default suppressions file.
  for (const auto& path :
       {config_path, util::path_text(util::join(dir, "suppressions.json")), util::path_text(dir / "baseline.json")}) {
    TrackedFile file;
    file.relative = repository_relative(*root, path);
    files.push_back(std::move(file));
  }
  // With Heads::Later only the index copies are asked, the same names a staged run's first read
  // uses; the "HEAD" argument is not used for them.
  session.ask_ahead(tracked_names(files, "HEAD", Heads::Later));
}

GateInputs committed_inputs(const GateFiles& files) {
  GateInputs inputs;
  const TrackedFile& suppressions = files.suppressions;
  const TrackedFile& baseline = files.baseline;
  // Suppressions the commit lacks stay default-constructed; the baseline is always set (empty when
  // absent), and committedBaseline only when the commit holds one.
  if (suppressions.head) inputs.suppressions = ledger::parse_suppressions(*suppressions.head);
  inputs.baseline = baseline.head ? ledger::parse_baseline(*baseline.head) : ledger::Baseline{};
  if (baseline.head) inputs.committedBaseline = baseline.relative;
  return inputs;
}

std::expected<Config, std::string> committed_config(Config config, const TrackedFile& file) {
  // No committed copy, or the same text as the working tree's, keeps the configuration already
  // loaded without parsing it again.
  if (!file.head || file.head == file.worktree) return config;
  return load_config(config.configPath, file.head);
}

GateInputs staged_inputs(const Config& config, bool with_baseline, const GateFiles* known, git::BlobReader* session) {
  GateInputs inputs;
  // A known result is reused only when it read the very suppressions and baseline files this
  // configuration names.
  const bool reuse = known != nullptr && known->suppressions.path == config.suppressionsPath &&
                     known->baseline.path == config.baselinePath;
  std::vector<TrackedFile> files = reuse
                                       ? std::vector<TrackedFile>{known->suppressions, known->baseline}
                                       : read_tracked_files(config.root, {config.suppressionsPath, config.baselinePath},
                                                            "HEAD", session, Heads::Later);
  // The staged copies are parsed before HEAD's are asked for: a staged run's listing of
  // its changes (which tells what HEAD holds) may still be on its way.
  std::optional<ledger::Suppressions> staged_suppressions;
  if (files[0].staged) staged_suppressions = ledger::parse_suppressions(*files[0].staged);
  std::optional<ledger::Baseline> staged_baseline;
  if (files[1].staged) staged_baseline = ledger::parse_baseline(*files[1].staged);
  // Only now are HEAD's copies read, for the files whose heads were left for later.
  read_heads(config.root, files, "HEAD", session);
  const TrackedFile& suppressions = files[0];
  const TrackedFile& baseline = files[1];

  std::size_t new_suppressions = 0, new_entries = 0;
  // A file deleted in the index (HEAD only) leaves the suppressions empty: the commit is checked
  // without them, and warn_unstaged says so.
  if (suppressions.tracked()) {
    warn_unstaged(suppressions, inputs.warnings);
    if (staged_suppressions) {
      inputs.suppressions = std::move(*staged_suppressions);
      // An unchanged file adds nothing, and is not parsed twice.
      if (suppressions.head != suppressions.staged)
        new_suppressions =
            added_suppressions(inputs.suppressions, suppressions.head ? ledger::parse_suppressions(*suppressions.head)
                                                                      : ledger::Suppressions{});
    }
  } else {
    // An untracked file is read from the working tree, as every other run does.
    inputs.suppressions = ledger::load_suppressions(config.suppressionsPath);
  }

  if (baseline.tracked()) {
    warn_unstaged(baseline, inputs.warnings);
    // A baseline deleted in the index gives an empty one.
    ledger::Baseline staged = staged_baseline ? std::move(*staged_baseline) : ledger::Baseline{};
    if (baseline.head != baseline.staged)
      new_entries =
          added_baseline_entries(staged, baseline.head ? ledger::parse_baseline(*baseline.head) : ledger::Baseline{});
    // committedBaseline is set from HEAD whether or not the baseline itself is loaded.
    if (baseline.head) inputs.committedBaseline = baseline.relative;
    if (with_baseline) inputs.baseline = std::move(staged);
  } else if (with_baseline) {
    inputs.baseline = ledger::load_baseline(config.baselinePath);
  }

  // Both counts go into one warning, written only when either is above 0.
  if (new_suppressions > 0 || new_entries > 0)
    inputs.warnings.push_back("this commit adds " + std::to_string(new_suppressions) + " suppression(s) and " +
                              std::to_string(new_entries) + " baseline entry(ies) — a person must review them");
  return inputs;
}

std::expected<Config, std::string> staged_config(Config config, TrackedFile& file, std::vector<std::string>& warnings,
                                                 git::BlobReader* session) {
  // With no staged copy, HEAD's is read to tell a file deleted in the index from one never
  // tracked; the file is moved into a one-element vector because read_heads takes a vector, then
  // moved back.
  if (!file.staged && !file.headRead) {
    std::vector<TrackedFile> one{std::move(file)};
    read_heads(config.root, one, "HEAD", session);
    file = std::move(one.front());
  }
  // An untracked configuration: the working tree's, already loaded, is used.
  if (!file.tracked()) return config;
  if (!file.staged) {
    warnings.push_back(file.relative + " is deleted in the index — using the working tree's copy");
    return config;
  }
  // Equal texts: the configuration loaded from the working tree stands, with no warning and no
  // second parse.
  if (file.staged == file.worktree) return config;
  warnings.push_back(not_staged_warning(file));
  return load_config(config.configPath, file.staged);
}

}  // namespace kestrane
