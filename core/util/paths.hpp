#pragma once
// Component-wise path joining and stripping. "/repo2/x" is not below "/repo".
#include <filesystem>
#include <optional>
#include <string>

namespace kestrane::util {

// Path as UTF-8 text; invalid byte sequences become U+FFFD.
std::string path_text(const std::filesystem::path& path);

// `base` joined with `rest`: an absolute `rest` replaces `base`; "." components of
// `rest` are dropped.
std::filesystem::path join(const std::filesystem::path& base, const std::filesystem::path& rest);

// `path` relative to `base` when every component of `base` is a leading component of
// `path` ("." components ignored on both sides); nullopt otherwise.
std::optional<std::filesystem::path> strip_prefix(const std::filesystem::path& path, const std::filesystem::path& base);

// Last component of a path as text, or nullopt for "/" and other component-less paths.
std::optional<std::string> last_component(const std::filesystem::path& path);

}  // namespace kestrane::util
