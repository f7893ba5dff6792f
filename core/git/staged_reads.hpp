#pragma once
// The git side of a staged run, started before anything else so that git's processes
// run while the program loads its configuration and rules: the listing of the staged
// changes in the background, and one `cat-file --batch` session for every blob the run
// reads (the gate's own files, then the candidates).
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "core/git/cat_file.hpp"
#include "core/git/changes.hpp"

namespace kestrane::git {

class StagedReads {
 public:
  // `dir` is any directory of the work tree (git finds the top level itself; the
  // listing's paths are relative to it).
  explicit StagedReads(const std::string& dir);
  StagedReads(const StagedReads&) = delete;
  StagedReads& operator=(const StagedReads&) = delete;
  ~StagedReads();

  const std::string& directory() const { return dir_; }
  // staged_changes' answer, waited for on the first call.
  const std::vector<Change>& changes();
  BlobSession& blobs() { return blobs_; }

 private:
  std::string dir_;
  std::future<std::vector<Change>> pending_;
  std::optional<std::vector<Change>> changes_;
  BlobSession blobs_;
};

}  // namespace kestrane::git
