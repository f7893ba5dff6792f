#pragma once
// Which files could hold a clone of a changed file, answered from an index of every
// source file's fingerprints kept between runs, so that the clone detector reads the
// changed files and those few instead of the whole project.
//
// A file is cut into units: runs of identifier characters ([A-Za-z0-9_$] and every byte
// of 0x80 or above) and single other characters, white space separating but not counted.
// Every token the detector compares (after it drops white space) holds at least one
// whole unit, so a clone of `minTokens` tokens is a run of at least `minTokens` equal
// units in both files. Runs of k units are hashed and winnowed with a window of
// minTokens - k + 1, which keeps one hash of every such run: two files that share no
// kept hash share no clone.
#include <cstdint>
#include <expected>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane::checkers::clone_index {

// The winnowed hashes of `text` for clones of at least `minTokens` tokens, sorted and
// without repeats.
std::vector<std::uint64_t> fingerprints(std::string_view text, std::uint64_t minTokens);

struct Entry {
  std::uint64_t size = 0;
  std::int64_t mtimeNs = 0;
  std::vector<std::uint64_t> hashes;
};

// repository-relative path -> entry
using Index = std::map<std::string, Entry>;

std::string serialise(const Index& index);
// Anything malformed gives an empty index (a cache rebuilds).
Index deserialise(std::string_view bytes);

struct Lookup {
  std::vector<std::string> related;  // files outside `changed` sharing a hash with one in it, sorted
  bool indexChanged = false;         // the index was brought up to date: worth writing back
};

// Brings `index` up to date with the files under `rootPaths` (absolute; files with an
// extension in `exts`, `node_modules` not entered, no link followed), reading only files
// whose size or modification time differ from their entry, then names the files that
// share a hash with one of `changed`.
Lookup related_files(Index& index, const std::string& root, const std::vector<std::string>& rootPaths,
                     const std::set<std::string>& exts, const std::vector<std::string>& changed,
                     std::uint64_t minTokens);

}  // namespace kestrane::checkers::clone_index
