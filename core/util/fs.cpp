#include "core/util/fs.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/util/paths.hpp"
#include "core/util/text.hpp"

namespace kestrane::util {
namespace fs = std::filesystem;
namespace {

std::string fail(std::string_view op, const fs::path& path, int err) {
  return std::string(op) + " " + path_text(path) + ": " + std::strerror(err);
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t put = ::write(fd, bytes.data(), bytes.size());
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
std::expected<int, std::string> open_regular(const fs::path& path, off_t& size) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::unexpected(std::strerror(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::unexpected(S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a regular file");
  }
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
  auto fd = open_regular(path, size);
  if (!fd) return std::unexpected(fd.error());
  // Read straight into the string, without zero-filling it first. The size at open is
  // only a hint; a file that grew is read on to its end.
  std::string data;
  int err = 0;
  bool at_end = false;
  data.resize_and_overwrite(size > 0 ? static_cast<std::size_t>(size) + 1 : 65536,
                            [&](char* out, std::size_t room) { return read_some(*fd, out, room, at_end, err); });
  char buf[65536];
  while (err == 0 && !at_end) data.append(buf, read_some(*fd, buf, sizeof buf, at_end, err));
  ::close(*fd);
  if (err != 0) return std::unexpected(std::strerror(err));
  return data;
}

std::expected<void, std::string> read_file_blocks(const fs::path& path, std::size_t block_size,
                                                  const std::function<void(std::string_view)>& consume) {
  off_t size = 0;
  auto fd = open_regular(path, size);
  if (!fd) return std::unexpected(fd.error());
  std::string block(std::max<std::size_t>(block_size, 1), '\0');
  int err = 0;
  bool at_end = false;
  while (err == 0 && !at_end) {
    std::size_t got = read_some(*fd, block.data(), block.size(), at_end, err);
    if (got > 0 && err == 0) consume(std::string_view(block.data(), got));
  }
  ::close(*fd);
  if (err != 0) return std::unexpected(std::strerror(err));
  return {};
}

std::expected<std::string, std::string> read_text_file(const fs::path& path) {
  auto data = read_file(path);
  if (!data) return data;
  if (!is_valid_utf8(*data)) return std::unexpected("stream did not contain valid UTF-8");
  return data;
}

std::expected<void, std::string> write_file_atomic(const fs::path& path, std::string_view content,
                                                   unsigned new_file_mode, Durability durability) {
  std::error_code ec;
  fs::path target = path;
  // Write through a symbolic link to the file it names, so the link survives.
  if (fs::is_symlink(fs::symlink_status(path, ec))) {
    fs::path resolved = fs::read_symlink(path, ec);
    if (!ec) target = resolved.is_absolute() ? resolved : path.parent_path() / resolved;
  }
  mode_t mode = static_cast<mode_t>(new_file_mode);
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) mode = st.st_mode & 07777;

  fs::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  std::string name = ".";
  name.append(target.filename().native());
  name.append(".tmp-XXXXXX");
  std::string tmpl = (dir / name).native();
  int fd = ::mkstemp(tmpl.data());
  if (fd < 0) return std::unexpected(fail("write", path, errno));
  bool ok = write_all(fd, content) && ::fchmod(fd, mode) == 0 &&
            (durability == Durability::Unflushed || ::fsync(fd) == 0);
  int err = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok || ::rename(tmpl.c_str(), target.c_str()) != 0) {
    if (ok) err = errno;
    ::unlink(tmpl.c_str());
    return std::unexpected(fail("write", path, err));
  }
  return {};
}

std::expected<void, std::string> append_to_file(const fs::path& path, std::string_view bytes) {
  std::error_code ec;
  if (path.has_parent_path()) {
    fs::create_directories(path.parent_path(), ec);
    if (ec) return std::unexpected("mkdir " + path_text(path.parent_path()) + ": " + ec.message());
  }
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(fail("open", path, errno));
  bool ok = write_all(fd, bytes);
  int err = errno;
  ::close(fd);
  if (!ok) return std::unexpected(fail("write", path, err));
  return {};
}

bool entry_exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

}  // namespace kestrane::util
