#include "core/util/fs.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "core/util/paths.hpp"
#include "core/util/text.hpp"
#include "core/util/try.hpp"

namespace kestrane::util {
namespace fs = std::filesystem;
namespace {

std::string fail(std::string_view op, const fs::path& path, int err) {
  return std::string(op) + " " + path_text(path) + ": " + std::strerror(err);
}

bool write_all(int fd, std::string_view bytes, WriteCall write_call = nullptr) {
  if (write_call == nullptr) write_call = ::write;
  while (!bytes.empty()) {
    ssize_t put = write_call(fd, bytes.data(), bytes.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (put == 0) {
      errno = EIO;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(put));
  }
  return true;
}

}  // namespace

namespace {

// Opens `path` for reading when it is a regular file. O_NONBLOCK so that a FIFO never
// hangs the open.
std::expected<Fd, std::string> open_regular(const fs::path& path, off_t& size) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return std::unexpected(std::strerror(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
    return std::unexpected(S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a regular file");
  size = st.st_size;
  return fd;
}

// Fills `out[0, room)` from `fd` until it is full or the file ends; sets `at_end` at the
// end of the file and `err` on a read error.
std::size_t read_some(int fd, char* out, std::size_t room, bool& at_end, int& err) {
  std::size_t used = 0;
  while (used < room) {
    ssize_t got = ::read(fd, out + used, room - used);
    if (got < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    if (got == 0) {
      at_end = true;
      break;
    }
    used += static_cast<std::size_t>(got);
  }
  return used;
}

}  // namespace

std::expected<std::string, std::string> read_file(const fs::path& path) {
  off_t size = 0;
  KESTRANE_TRY_AS(fd, open_regular(path, size));
  // Read straight into the string, without zero-filling it first. The size at open is
  // only a hint; a file that grew is read on to its end.
  std::string data;
  int err = 0;
  bool at_end = false;
  data.resize_and_overwrite(size > 0 ? static_cast<std::size_t>(size) + 1 : 65536,
                            [&](char* out, std::size_t room) { return read_some(fd->get(), out, room, at_end, err); });
  char buf[65536];
  while (err == 0 && !at_end) data.append(buf, read_some(fd->get(), buf, sizeof buf, at_end, err));
  if (err != 0) return std::unexpected(std::strerror(err));
  return data;
}

std::expected<void, std::string> read_file_blocks(const fs::path& path, std::size_t block_size,
                                                  const std::function<void(std::string_view)>& consume) {
  off_t size = 0;
  KESTRANE_TRY_AS(fd, open_regular(path, size));
  std::string block(std::max<std::size_t>(block_size, 1), '\0');
  int err = 0;
  bool at_end = false;
  while (err == 0 && !at_end) {
    std::size_t got = read_some(fd->get(), block.data(), block.size(), at_end, err);
    if (got > 0 && err == 0) consume(std::string_view(block.data(), got));
  }
  if (err != 0) return std::unexpected(std::strerror(err));
  return {};
}

std::expected<std::string, std::string> read_text_file(const fs::path& path) {
  auto data = read_file(path);
  if (!data) return data;
  if (!is_valid_utf8(*data)) return std::unexpected("stream did not contain valid UTF-8");
  return data;
}

namespace {

// Where `path` really leads: each symbolic link on the way replaced by its target as the
// kernel would follow it (".." after a link goes up from the link's target), and the
// part that does not exist yet taken as written.
std::expected<fs::path, std::string> resolve_links(const fs::path& path) {
  std::error_code ec;
  fs::path absolute = path.is_absolute() ? path : fs::current_path(ec) / path;
  if (ec) return std::unexpected(ec.message());
  std::vector<fs::path> pending;  // components still to walk, the next one last
  auto push = [&pending](const fs::path& p) {
    std::vector<fs::path> parts(p.begin(), p.end());
    pending.insert(pending.end(), parts.rbegin(), parts.rend());
  };
  push(absolute.relative_path());
  fs::path done = absolute.root_path();
  bool missing = false;
  int links = 0;
  while (!pending.empty()) {
    fs::path part = std::move(pending.back());
    pending.pop_back();
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      done = done.parent_path();
      continue;
    }
    fs::path next = done / part;
    struct stat st {};
    if (!missing && ::lstat(next.c_str(), &st) != 0) missing = true;
    if (!missing && S_ISLNK(st.st_mode)) {
      if (++links > 40) return std::unexpected(std::strerror(ELOOP));
      fs::path target = fs::read_symlink(next, ec);
      if (ec) return std::unexpected(ec.message());
      if (target.is_absolute()) done = target.root_path();
      push(target.relative_path());
      continue;
    }
    done = std::move(next);
  }
  return done;
}

bool is_temp_tail(std::string_view tail) {
  return tail.size() == 6 && std::all_of(tail.begin(), tail.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
         });
}

// Removes temporary files of `stem` that no writer holds locked: a killed writer leaves
// its temporary file behind, and its lock goes with the process.
void remove_leftovers(const fs::path& dir, const std::string& stem) {
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().native();
    if (!name.starts_with(stem) || !is_temp_tail(std::string_view(name).substr(stem.size()))) continue;
    const Fd fd(::open(it->path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) continue;
    struct stat st {};
    if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0)
      ::unlink(it->path().c_str());
  }
}

void lock_exclusive(int fd) {
  // Where the file system has no locks, go on without: nothing else depends on them.
  while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
}

// A fresh temporary file `stem` + six characters, locked for as long as it is open. One
// that another writer's clean-up removed before the lock was taken is given up.
Fd make_locked_temp(const std::string& stem, std::string& name) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    name = stem + "XXXXXX";
    Fd fd(::mkostemp(name.data(), O_CLOEXEC));
    if (fd.get() < 0) return fd;
    lock_exclusive(fd.get());
    struct stat st {};
    if (::fstat(fd.get(), &st) == 0 && st.st_nlink > 0) return fd;
  }
  errno = EEXIST;
  return Fd();
}

std::expected<void, std::string> replace_file(const fs::path& shown, const fs::path& target, std::string_view content,
                                              unsigned new_file_mode, Durability durability) {
  mode_t mode = static_cast<mode_t>(new_file_mode);
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) mode = st.st_mode & 07777;

  fs::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  std::string stem = ".";
  stem.append(target.filename().native());
  stem.append(kTempSuffix);
  remove_leftovers(dir, stem);
  std::string tmp;
  Fd fd = make_locked_temp((dir / stem).native(), tmp);
  if (fd.get() < 0) return std::unexpected(fail("write", shown, errno));
  // A second descriptor keeps the lock until after the rename, while closing the first
  // still reports a failed delayed write before the file takes the target's place.
  const Fd hold(::dup(fd.get()));
  bool ok = write_all(fd.get(), content) && ::fchmod(fd.get(), mode) == 0 &&
            (durability == Durability::Unflushed || ::fsync(fd.get()) == 0);
  int err = errno;
  if (::close(fd.release()) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (ok && ::rename(tmp.c_str(), target.c_str()) != 0) {
    ok = false;
    err = errno;
  }
  if (!ok) ::unlink(tmp.c_str());
  if (!ok) return std::unexpected(fail("write", shown, err));
  return {};
}

// Appends to an open file under an exclusive lock, so that a failed write can be cut back
// off without cutting a line another writer appended meanwhile.
std::expected<void, std::string> append_locked(int fd, const fs::path& shown, std::string_view bytes,
                                               WriteCall write_call) {
  lock_exclusive(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(fail("write", shown, errno));
  std::string joined;
  char last = '\n';
  if (st.st_size > 0 && ::pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n') {
    joined.reserve(bytes.size() + 1);
    joined.append(1, '\n').append(bytes);
    bytes = joined;
  }
  if (write_all(fd, bytes, write_call)) return {};
  int err = errno;
  // A cut line would void the one appended after it.
  (void)::ftruncate(fd, st.st_size);
  return std::unexpected(fail("write", shown, err));
}

// `place`: where the write would land, e.g. "outside the repository /r".
std::string refusal(const fs::path& path, const fs::path& physical, const std::string& place) {
  std::error_code ec;
  if (fs::absolute(path, ec).lexically_normal() == physical)
    return "refusing to write " + path_text(path) + ": it is " + place;
  return "refusing to write " + path_text(path) + ": a symbolic link on the way takes it " + place + ", to " +
         path_text(physical);
}

}  // namespace

std::expected<void, std::string> write_file_atomic(const fs::path& path, std::string_view content,
                                                   unsigned new_file_mode, Durability durability) {
  // Through symbolic links to the file they name, so the links survive.
  auto target = resolve_links(path);
  return replace_file(path, target ? *target : path, content, new_file_mode, durability);
}

Appender::Appender(Fd fd, fs::path shown) : fd_(std::move(fd)), shown_(std::move(shown)) {}

std::expected<Appender, std::string> Appender::open_at(const fs::path& shown, const fs::path& target, int no_follow) {
  Fd fd(::open(target.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | no_follow, 0644));
  if (fd.get() < 0) return std::unexpected(fail("open", shown, errno));
  return Appender(std::move(fd), shown);
}

std::expected<Appender, std::string> Appender::open(const fs::path& path) {
  std::error_code ec;
  if (path.has_parent_path()) {
    fs::create_directories(path.parent_path(), ec);
    if (ec) return std::unexpected("mkdir " + path_text(path.parent_path()) + ": " + ec.message());
  }
  return open_at(path, path, 0);
}

std::expected<Appender, std::string> Appender::open(const ConfinedPath& path) {
  if (auto made = create_directories(ConfinedPath{path.shown.parent_path(), path.physical.parent_path()}); !made)
    return std::unexpected(made.error());
  return open_at(path.shown, path.physical, O_NOFOLLOW);
}

std::expected<void, std::string> Appender::append(std::string_view bytes, WriteCall write_call) {
  return append_locked(fd_.get(), shown_, bytes, write_call);
}

std::expected<void, std::string> append_to_file(const fs::path& path, std::string_view bytes, WriteCall write_call) {
  KESTRANE_TRY_AS(appender, Appender::open(path));
  return appender->append(bytes, write_call);
}

std::expected<ConfinedPath, std::string> confine(const fs::path& root, const fs::path& path) {
  std::error_code ec;
  const fs::path top = fs::canonical(root, ec);
  if (ec) return std::unexpected("write " + path_text(path) + ": " + path_text(root) + ": " + ec.message());
  auto physical = resolve_links(path);
  if (!physical) return std::unexpected("write " + path_text(path) + ": " + physical.error());
  auto inside = strip_prefix(*physical, top);
  if (!inside) return std::unexpected(refusal(path, *physical, "outside the repository " + path_text(top)));
  // Inside the root but in git's own files (hooks, config) is no better.
  if (!inside->empty() && *inside->begin() == ".git")
    return std::unexpected(refusal(path, *physical, "inside the repository's .git directory"));
  return ConfinedPath{path, std::move(*physical)};
}

std::expected<void, std::string> write_file_atomic(const ConfinedPath& path, std::string_view content,
                                                   unsigned new_file_mode, Durability durability) {
  return replace_file(path.shown, path.physical, content, new_file_mode, durability);
}

std::expected<void, std::string> append_to_file(const ConfinedPath& path, std::string_view bytes,
                                                WriteCall write_call) {
  KESTRANE_TRY_AS(appender, Appender::open(path));
  return appender->append(bytes, write_call);
}

std::expected<void, std::string> create_directories(const ConfinedPath& dir) {
  std::error_code ec;
  fs::create_directories(dir.physical, ec);
  if (ec) return std::unexpected("mkdir " + path_text(dir.shown) + ": " + ec.message());
  return {};
}

bool entry_exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

}  // namespace kestrane::util
