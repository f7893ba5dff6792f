#include "core/util/dir_walk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstring>
#include <memory>
#include <system_error>
#include <vector>

namespace kestrane::util {
namespace {

constexpr std::size_t kBufferSize = 32 * 1024;

// One open directory of the walk: the directories above it stay open, so that each name
// is opened relative to its parent and no path is resolved twice.
struct Level {
  int fd = -1;
  std::size_t pathLength = 0;  // of the walk's `path` while this directory's entries are read
  std::unique_ptr<char[]> buffer;
  std::size_t pos = 0;
  std::size_t end = 0;
};

// The closing of every directory still open, however the walk ends.
struct Levels {
  std::vector<Level> levels;
  std::size_t depth = 0;  // levels[0, depth) are open; deeper ones keep their buffers for reuse
  ~Levels() {
    for (std::size_t i = 0; i < depth; ++i) ::close(levels[i].fd);
  }
  void push(int fd, std::size_t path_length) {
    if (depth == levels.size()) levels.emplace_back();
    Level& level = levels[depth++];
    level.fd = fd;
    level.pathLength = path_length;
    if (!level.buffer) level.buffer = std::make_unique<char[]>(kBufferSize);
    level.pos = level.end = 0;
  }
  void pop() { ::close(levels[--depth].fd); }
};

std::string failure(const std::string& dir, std::string_view path, int error) {
  std::string where = dir;
  if (!path.empty()) where.append("/").append(path);
  return "cannot read the directory " + where + ": " + std::generic_category().message(error) + ".";
}

// Whether names in the directory may be looked up. A directory that can be read but not
// searched lists names that no open or stat can reach; it counts as one that cannot be read.
bool searchable(int fd) { return ::faccessat(fd, ".", X_OK, AT_EACCESS) == 0; }

EntryType type_of(unsigned char d_type, int dir_fd, const char* name, bool& known) {
  known = true;
  switch (d_type) {
    case DT_DIR: return EntryType::Directory;
    case DT_REG: return EntryType::Regular;
    case DT_UNKNOWN: break;  // some file systems leave the type to a stat
    default: return EntryType::Other;
  }
  struct stat st {};
  if (::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    known = false;  // gone since it was listed, or out of reach: passed over
    return EntryType::Other;
  }
  if (S_ISDIR(st.st_mode)) return EntryType::Directory;
  if (S_ISREG(st.st_mode)) return EntryType::Regular;
  return EntryType::Other;
}

}  // namespace

std::expected<void, std::string> walk_tree(const std::string& dir, const std::function<bool(const WalkEntry&)>& visit) {
  // The walked directory is opened by its path, so a link naming it is followed; below
  // it O_NOFOLLOW keeps a directory swapped for a link during the walk from being entered.
  const int top = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (top < 0) {
    if (errno == EACCES) return {};
    return std::unexpected(failure(dir, {}, errno));
  }
  Levels open;
  open.push(top, 0);
  if (!searchable(top)) return {};

  // Entries are also looked at by their whole path later (they are read by name): one
  // that the kernel could not take whole is no use to anyone.
  const std::size_t dir_length = dir.size() + (dir.ends_with('/') ? 0 : 1);
  std::string path;
  while (open.depth > 0) {
    Level& level = open.levels[open.depth - 1];
    if (level.pos == level.end) {
      const ssize_t got = ::getdents64(level.fd, level.buffer.get(), kBufferSize);
      if (got < 0) return std::unexpected(failure(dir, std::string_view(path).substr(0, level.pathLength), errno));
      if (got == 0) {
        open.pop();
        continue;
      }
      level.pos = 0;
      level.end = static_cast<std::size_t>(got);
    }
    // Fields are copied out of the kernel's records rather than read through a cast.
    const char* record = level.buffer.get() + level.pos;
    unsigned short record_length = 0;
    unsigned char d_type = DT_UNKNOWN;
    std::memcpy(&record_length, record + offsetof(struct dirent64, d_reclen), sizeof record_length);
    std::memcpy(&d_type, record + offsetof(struct dirent64, d_type), sizeof d_type);
    level.pos += record_length;
    const char* name = record + offsetof(struct dirent64, d_name);
    const std::string_view name_view(name);
    if (name_view == "." || name_view == "..") continue;

    path.resize(level.pathLength);
    if (!path.empty()) path.push_back('/');
    path.append(name_view);
    if (dir_length + path.size() >= PATH_MAX) continue;

    bool known = true;
    const EntryType type = type_of(d_type, level.fd, name, known);
    if (!known) continue;
    const bool enter = visit(WalkEntry{path, std::string_view(path).substr(path.size() - name_view.size()), type});
    if (type != EntryType::Directory || !enter) continue;

    const int sub = ::openat(level.fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub < 0) {
      if (errno == EACCES) continue;
      return std::unexpected(failure(dir, path, errno));
    }
    open.push(sub, path.size());  // `level` is not used past this point: push may move it
    if (!searchable(sub)) open.pop();
  }
  return {};
}

}  // namespace kestrane::util
