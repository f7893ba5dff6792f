#pragma once
// Reading and rewriting a JSON settings file that belongs to the user: an invalid file is
// reported and never written, the replaced text is kept in "<path>.bak", and the new text
// replaces the old atomically (a symbolic link stays a link; its target is updated).
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace kestrane::install {

struct SettingsFile {
  enum class Kind { Missing, Invalid, Loaded };
  Kind kind = Kind::Missing;  // Missing also covers a directory at the path
  nlohmann::json doc;         // Loaded: the parsed document
  std::string text;           // Loaded, Invalid: the bytes read
};

// An error only when an existing file cannot be read ("read <path>: <reason>").
std::expected<SettingsFile, std::string> read_settings(const std::filesystem::path& path);

// Creates the parent directories, copies `previous` (the text being replaced, when the
// file existed) to "<path>.bak", then writes settings_text(doc). With `within` (a
// repository's top level), the file and its backup are written only where util::confine
// lets them, each refused with its message otherwise.
std::expected<void, std::string> write_settings(const std::filesystem::path& path, const nlohmann::json& doc,
                                                const std::optional<std::string>& previous,
                                                const std::optional<std::filesystem::path>& within = std::nullopt);

}  // namespace kestrane::install
