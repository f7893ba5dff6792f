#pragma once
// File helpers. Readers return the system's reason alone (callers name the operation
// and the path); writers return complete messages: operation + " " + path + ": " + reason.
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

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
enum class Durability { Flushed, Unflushed };
std::expected<void, std::string> write_file_atomic(const std::filesystem::path& path, std::string_view content,
                                                   unsigned new_file_mode = 0644,
                                                   Durability durability = Durability::Flushed);

// Creates the parent directories and appends `bytes` in one write-all.
std::expected<void, std::string> append_to_file(const std::filesystem::path& path, std::string_view bytes);

// True when anything (file, directory, dangling link) exists at the path.
bool entry_exists(const std::filesystem::path& path);

}  // namespace kestrane::util
