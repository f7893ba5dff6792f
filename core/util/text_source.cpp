#include "core/util/text_source.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <filesystem>
#include <memory>

#include "core/util/fs.hpp"
#include "core/util/paths.hpp"
#include "core/util/wide_text.hpp"

namespace kestrane::util {
namespace {

// Whether joining `path` component by component would give `root/path` as written: a
// relative path without empty or "." components. A full scan opens thousands of these,
// and building each as a std::filesystem::path cost more than reading most of them.
bool plain_relative(std::string_view path) {
  if (path.empty() || path.front() == '/' || path.back() == '/') return false;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    if (part.empty() || part == ".") return false;
    start = end + 1;
  }
  return true;
}

// Reads `fd` from where it is to its end into `out` (or until `out` holds `room`
// bytes); false on a read error.
bool read_into(int fd, std::string& out, std::size_t room) {
  while (out.size() < room) {
    const std::size_t had = out.size();
    ssize_t got = 0;
    out.resize_and_overwrite(room, [&](char* data, std::size_t) {
      got = ::read(fd, data + had, room - had);
      return had + static_cast<std::size_t>(got > 0 ? got : 0);
    });
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
  }
  return true;
}

}  // namespace

bool TextSource::read_blocks(const std::string& path, const std::function<void(std::string_view)>& consume) {
  std::optional<std::string> bytes = read(path);
  if (!bytes) return false;
  consume(*bytes);
  return true;
}

std::string DirectoryFiles::full_path(const std::string& path) const {
  if (root_.empty() || !plain_relative(path)) return join(std::filesystem::path(root_), path).native();
  std::string full;
  full.reserve(root_.size() + 1 + path.size());
  full += root_;
  if (full.back() != '/') full += '/';
  full += path;
  return full;
}

std::optional<std::string> DirectoryFiles::read(const std::string& path) {
  auto data = read_file(full_path(path));
  if (!data) return std::nullopt;
  return std::move(*data);
}

bool DirectoryFiles::read_blocks(const std::string& path, const std::function<void(std::string_view)>& consume) {
  // One open for the size and the bytes (as util::read_file does: a regular file only,
  // and O_NONBLOCK so that a FIFO never hangs the open); a scan reads every file this way.
  const int fd = ::open(full_path(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  // Closed however `consume` leaves, a throw included.
  const std::unique_ptr<const int, void (*)(const int*)> closer(&fd, [](const int* open) { ::close(*open); });
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  // The buffer is kept for the thread's next file: most files are small, and a fresh one
  // per file was an allocation and its page faults each time. It is taken while in use,
  // so that a `consume` that reads another file gets a buffer of its own.
  thread_local std::string kept;
  std::string buffer = std::move(kept);
  buffer.clear();
  const auto size = static_cast<std::size_t>(st.st_size);
  if (ok && size <= kTextBlockBytes) {
    // Whole, to its end: the size at open is only a hint, and a file that grew is read on.
    ok = read_into(fd, buffer, size + 1);
    while (ok && buffer.size() == size + 1 && buffer.size() < SIZE_MAX / 2)
      ok = read_into(fd, buffer, buffer.size() * 2);
    if (ok) consume(buffer);
  } else if (ok) {
    while (ok) {
      buffer.clear();
      ok = read_into(fd, buffer, kTextBlockBytes);
      if (!ok || buffer.empty()) break;
      consume(buffer);
    }
  }
  if (buffer.capacity() <= 2 * kTextBlockBytes) kept = std::move(buffer);
  return ok;
}

std::optional<std::string> DecodedText::read(const std::string& path) {
  auto bytes = inner_.read(path);
  if (!bytes) return bytes;
  if (auto decoded = decode_wide_text(*bytes)) return decoded;
  return bytes;
}

bool DecodedText::read_blocks(const std::string& path, const std::function<void(std::string_view)>& consume) {
  // The first four bytes decide; they may come in more than one piece.
  std::string head;
  std::optional<WideDecoder> decoder;
  bool decided = false;
  std::string decoded;
  const auto pass = [&](std::string_view piece) {
    if (!decoder) {
      consume(piece);
      return;
    }
    decoded.clear();
    decoder->feed(piece, decoded);
    if (!decoded.empty()) consume(decoded);
  };
  const bool read = inner_.read_blocks(path, [&](std::string_view piece) {
    if (decided) return pass(piece);
    head.append(piece);
    if (head.size() < 4) return;
    decided = true;
    if (auto encoding = wide_bom(head)) decoder.emplace(*encoding);
    pass(head);
  });
  if (!read) return false;
  if (!decided) {
    if (auto encoding = wide_bom(head)) decoder.emplace(*encoding);
    if (!head.empty()) pass(head);
  }
  if (decoder) {
    decoded.clear();
    decoder->finish(decoded);
    if (!decoded.empty()) consume(decoded);
  }
  return true;
}

}  // namespace kestrane::util
