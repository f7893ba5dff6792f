#include "core/git/worktree_blob.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "core/util/fd.hpp"
#include "core/util/hash.hpp"

namespace kestrane::git {

// Opened without following a final link or waiting on a pipe, and never read past
// `room`, however the file changes meanwhile.
std::optional<std::string> worktree_blob(const std::string& top, std::string_view path, std::string_view oid,
                                         std::size_t room) {
  const std::string file = top + "/" + std::string(path);
  const util::Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (fd.get() < 0) return std::nullopt;
  struct stat st {};
  std::optional<std::string> bytes;
  if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) <= room) {
    bytes.emplace(static_cast<std::size_t>(st.st_size) + 1, '\0');
    std::size_t got = 0;
    while (got < bytes->size()) {
      const ssize_t n = ::read(fd.get(), bytes->data() + got, bytes->size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    // One byte more than fstat gave was asked for: a file that grew meanwhile is left to git.
    if (got == bytes->size()) bytes.reset();
    else bytes->resize(got);
  }
  if (!bytes || util::sha1_hex("blob " + std::to_string(bytes->size()) + '\0', *bytes) != oid) return std::nullopt;
  return bytes;
}

}  // namespace kestrane::git
