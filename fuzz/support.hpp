#pragma once
// What several targets share: the input as text, cutting it into parts, a scratch
// directory, and the check that turns a broken invariant into a crash libFuzzer sees.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane::fuzz {

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The input cut at NUL bytes into exactly `count` parts; missing parts are empty and the
// last part keeps any further NULs. Lets one input carry several streams.
std::vector<std::string_view> split_parts(std::string_view input, std::size_t count);

// The lines of `text`, split at "\n" (a final empty line is dropped).
std::vector<std::string_view> split_lines(std::string_view text);

// One private directory per process, removed at exit; created on first use.
const std::filesystem::path& scratch_dir();

// Writes `text` to `path`, creating its parent directories. Aborts when it cannot: a
// target that cannot set up its input would otherwise pass without testing anything.
void put_file(const std::filesystem::path& path, std::string_view text);

// Prints `what` and aborts when `condition` is false.
void require(bool condition, const char* what);

}  // namespace kestrane::fuzz
