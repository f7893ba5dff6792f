#pragma once
// git objects read in-process, for the plain case: loose objects and objects in packs
// (index version 2, deltas resolved), SHA-1 ids. Anything it does not find or cannot read
// is nullopt, and the caller asks git: a repository with alternates, a damaged pack, an
// object over 64 MiB (the listing reads commits and trees), a read that would inflate
// more than 256 MiB with its deltas.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane::git {

using ObjectId = std::array<unsigned char, 20>;

// From 40 lower-case hex digits; nullopt for anything else.
std::optional<ObjectId> parse_object_id(std::string_view hex);
std::string object_id_hex(const ObjectId& oid);

enum class ObjectType { Commit = 1, Tree = 2, Blob = 3, Tag = 4 };

struct Object {
  ObjectType type = ObjectType::Blob;
  std::string data;
};

class ObjectStore {
 public:
  // The store of the git directory `git_dir` (an ordinary `.git`); nullopt when it borrows
  // objects from elsewhere (alternates) or has no objects directory.
  static std::optional<ObjectStore> open(const std::string& git_dir);
  ObjectStore(ObjectStore&&) noexcept;
  ObjectStore& operator=(ObjectStore&&) noexcept;
  ~ObjectStore();

  std::optional<Object> read(const ObjectId& oid);

 private:
  ObjectStore();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kestrane::git
