#pragma once
// The gate's own files (configuration, suppressions, baseline) as the run sees them.
// A staged run reads a file that is tracked in the repository from the index, so an
// exception or baseline entry that exists only in the working tree never lets a commit
// through, and one that is staged is part of the commit a reviewer sees. Files that are
// not tracked, and every other run, use the working tree.
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/config.hpp"
#include "core/git/commit_reads.hpp"
#include "core/ledger/baseline.hpp"
#include "core/ledger/suppressions.hpp"

namespace kestrane {

// One of the gate's files in the index, in HEAD (or another commit) and in the working tree.
struct TrackedFile {
  std::string path;                     // full path as configured
  std::string relative;                 // repository-relative; empty when outside the repository
  std::optional<std::string> staged;    // the index's content
  std::optional<std::string> head;      // HEAD's (or the commit's) content
  std::optional<std::string> worktree;  // the working tree's content
  bool headRead = false;                // `head` is known (see read_heads)
  bool tracked() const { return staged.has_value() || head.has_value(); }
};

// Repository-relative path of `path`, comparing real locations (the configuration may
// have been named through a symbolic link); empty when it lies outside `root`.
std::string repository_relative(const std::string& root, const std::string& path);

// Every path asked in the index and in `commit` in one read (the session's, when given).
// With `Heads::Later` only the index's copies are read now: a staged run learns what
// HEAD holds from the listing of its changes, and has other work to do while git lists
// them.
enum class Heads { Now, Later };
std::vector<TrackedFile> read_tracked_files(const std::string& root, const std::vector<std::string>& paths,
                                            const std::string& commit = "HEAD", git::BlobReader* session = nullptr,
                                            Heads heads = Heads::Now);
// Reads `commit`'s copies of the files whose heads were left for later.
void read_heads(const std::string& root, std::vector<TrackedFile>& files, const std::string& commit = "HEAD",
                git::BlobReader* session = nullptr);

// The gate's own files of one configuration, each as the index, a commit and the working
// tree hold it.
struct GateFiles {
  TrackedFile config;
  TrackedFile suppressions;
  TrackedFile baseline;
};

struct GateInputs {
  ledger::Suppressions suppressions;
  std::optional<ledger::Baseline> baseline;  // loaded for commit-tier runs only
  // Repository-relative path of a baseline that HEAD holds: renames since its last
  // commit are followed.
  std::optional<std::string> committedBaseline;
  std::vector<std::string> warnings;  // written before anything else
  // A staged or range run's git reads, started when the run began (none: the run starts
  // its own).
  std::shared_ptr<git::CommitReads> git;
};

// The working tree's files (file mode, the baseline command).
GateInputs worktree_inputs(const Config& config, bool with_baseline);

// The configuration, suppressions and baseline of `config` in one read (`head` taken
// from `commit`).
GateFiles read_gate_files(const Config& config, const std::string& commit = "HEAD", git::BlobReader* session = nullptr,
                          Heads heads = Heads::Now);

// Asks `session` ahead for the gate's own files of the configuration at `config_path`
// (absolute), with the default suppressions file, as read_gate_files will: git looks
// them up while the configuration loads. Only in an ordinary work tree.
void ask_gate_files_ahead(git::BlobReader& session, const std::string& config_path);

// The files as the commit being made holds them. `known` is a read_gate_files result; it
// is used when it names the same suppressions and baseline files, which saves a git run.
GateInputs staged_inputs(const Config& config, bool with_baseline, const GateFiles* known = nullptr,
                         git::BlobReader* session = nullptr);

// The files as a commit holds them (`files`: read_gate_files at that commit), for a
// branch range: what the commit does not hold counts as absent.
GateInputs committed_inputs(const GateFiles& files);

// The configuration a range run uses: the commit's copy of `file` when it holds one that
// differs from the working tree's; otherwise the working tree's. An error is a
// configuration error of the committed copy.
std::expected<Config, std::string> committed_config(Config config, const TrackedFile& file);

// The configuration a staged run uses: the staged copy of `file` (the configuration as
// read_gate_files found it) when it is tracked and its staged text differs from the
// working tree's. Warnings about the file are added to `warnings`; an error is a
// configuration error of the staged copy. HEAD's copy is read (through `session`) only
// when the index has none.
std::expected<Config, std::string> staged_config(Config config, TrackedFile& file, std::vector<std::string>& warnings,
                                                 git::BlobReader* session = nullptr);

}  // namespace kestrane
