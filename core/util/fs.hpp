#pragma once
// File helpers. Readers return the system's reason alone (callers name the operation
// and the path); writers return complete messages: operation + " " + path + ": " + reason.
#include <sys/types.h>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/util/fd.hpp"

namespace kestrane::util {

// Reads the whole file as bytes.
std::expected<std::string, std::string> read_file(const std::filesystem::path& path);
// The same file read in blocks of at most `block_size` bytes, each handed to `consume`,
// so that a large file never has to sit in memory whole.
std::expected<void, std::string> read_file_blocks(const std::filesystem::path& path, std::size_t block_size,
                                                  const std::function<void(std::string_view)>& consume);
// Reads the whole file and requires valid UTF-8.
std::expected<std::string, std::string> read_text_file(const std::filesystem::path& path);

// Writes `content` so that readers see either the old file or the new one, never a
// partial write: a temporary file in the same directory is renamed over the target.
// An existing file keeps its mode; a symbolic link keeps pointing at its target, which
// receives the new content. `Flushed` waits until the data is on disk before the
// rename; `Unflushed` skips that wait (still atomic for crashes of the program, but a
// power loss may leave the old or an empty file) and is meant for caches only.
// The temporary file is named "." + file name + kTempSuffix + six characters and is held
// locked while in use; one left behind by a killed writer is removed by the next write
// of the same file.
enum class Durability { Flushed, Unflushed };
std::expected<void, std::string> write_file_atomic(const std::filesystem::path& path, std::string_view content,
                                                   unsigned new_file_mode = 0644,
                                                   Durability durability = Durability::Flushed);
inline constexpr std::string_view kTempSuffix = ".tmp-";
// The same names as a .gitignore pattern.
inline constexpr std::string_view kTempGitignorePattern = ".*.tmp-??????";

// The write(2) that appends go through; tests pass one that stops part-way, as a full
// disk does. Null means write(2) itself.
using WriteCall = ssize_t (*)(int fd, const void* data, std::size_t size);

// Creates the parent directories and appends `bytes` under an exclusive lock. A write
// that fails part-way is cut back off, so the file never ends in a torn line; when the
// file does not end in a line feed (an older torn line), one is put first.
std::expected<void, std::string> append_to_file(const std::filesystem::path& path, std::string_view bytes,
                                                WriteCall write_call = nullptr);

// A path below a repository root with every symbolic link on the way resolved. The
// files the program keeps inside a repository are written only through one: a
// repository cloned from a stranger may commit links that point anywhere.
struct ConfinedPath {
  std::filesystem::path shown;     // as the caller named it, for messages
  std::filesystem::path physical;  // no link left on the way; inside the work tree
};

// Resolves `path` as the kernel would follow it (a part that does not exist yet is taken
// as written) and refuses, with a message naming `path`, one that leads outside `root`
// or into its .git directory. A link that stays inside is fine.
std::expected<ConfinedPath, std::string> confine(const std::filesystem::path& root, const std::filesystem::path& path);

// The writers above, applied to the resolved path; a last component that has become a
// link since is not followed. Messages name `path.shown`.
std::expected<void, std::string> write_file_atomic(const ConfinedPath& path, std::string_view content,
                                                   unsigned new_file_mode = 0644,
                                                   Durability durability = Durability::Flushed);
std::expected<void, std::string> append_to_file(const ConfinedPath& path, std::string_view bytes,
                                                WriteCall write_call = nullptr);
// "mkdir <path>: <reason>" on failure.
std::expected<void, std::string> create_directories(const ConfinedPath& dir);

// The appends above through one open file, for many lines: the file is opened (and its
// directories made) once, and its lock, taken by the first append, is kept until the
// appender goes. Each append repairs a torn end and rolls back a short write as
// append_to_file does.
class Appender {
 public:
  static std::expected<Appender, std::string> open(const std::filesystem::path& path);
  // A confined path's last component is not followed.
  static std::expected<Appender, std::string> open(const ConfinedPath& path);

  std::expected<void, std::string> append(std::string_view bytes, WriteCall write_call = nullptr);

 private:
  Appender(Fd fd, std::filesystem::path shown);
  static std::expected<Appender, std::string> open_at(const std::filesystem::path& shown,
                                                      const std::filesystem::path& target, int no_follow);
  Fd fd_;
  std::filesystem::path shown_;
};

// True when anything (file, directory, dangling link) exists at the path.
bool entry_exists(const std::filesystem::path& path);

}  // namespace kestrane::util
