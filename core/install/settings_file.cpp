/*
 * read_settings classifies a path as Missing, Invalid or Loaded, and declines to parse text nested
 * beyond kMaxDepth. write_settings creates the parent directories, then writes the backup of
 * previous with the current file's mode. It then serializes doc and writes it atomically,
 * confining each write under within when that is given.
 */
#include "core/install/settings_file.hpp"

#include <sys/stat.h>

#include "core/install/agent_hooks.hpp"
#include "core/util/fs.hpp"
#include "core/util/json.hpp"
#include "core/util/paths.hpp"
#include "core/util/try.hpp"

namespace kestrane::install {
namespace fs = std::filesystem;
namespace {

// Nesting far beyond any real settings file would only exhaust the stack of the
// recursive writer; such a document is left untouched like invalid JSON.
constexpr int kMaxDepth = 512;

// Counts brackets outside strings, skipping the character after a backslash; for example, 513
// consecutive '[' characters return true before any parse is tried.
bool nested_too_deeply(std::string_view text) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxDepth) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

// The reason part of a util::fs writer message ("write <path>: <reason>").
std::string reason_of(const std::string& message, const fs::path& path) {
  // For example, "write /p/x.bak: Permission denied" becomes "Permission denied".
  const std::string prefix = "write " + util::path_text(path) + ": ";
  return message.starts_with(prefix) ? message.substr(prefix.size()) : message;
}

}  // namespace

std::expected<SettingsFile, std::string> read_settings(const fs::path& path) {
  SettingsFile file;
  std::error_code ec;
  auto status = fs::status(path, ec);
  // A status error, a missing path or a directory all read as Missing rather than as an error.
  if (ec || !fs::exists(status) || fs::is_directory(status)) return file;
  auto text = util::read_file(path);
  if (!text) return std::unexpected("read " + util::path_text(path) + ": " + text.error());
  file.text = std::move(*text);
  auto doc =
      nested_too_deeply(file.text) ? std::unexpected(std::string("nested too deeply")) : util::parse_json(file.text);
  if (!doc) {
    file.kind = SettingsFile::Kind::Invalid;
    return file;
  }
  file.kind = SettingsFile::Kind::Loaded;
  file.doc = std::move(*doc);
  return file;
}

std::expected<void, std::string> write_settings(const fs::path& path, const nlohmann::json& doc,
                                                const std::optional<std::string>& previous,
                                                const std::optional<fs::path>& within) {
  // Where each file lands: through links as far as they stay inside `within`.
  const auto place = [&](const fs::path& file) -> std::expected<util::ConfinedPath, std::string> {
    // Without within, the shown path and the real path are both the given file.
    if (!within) return util::ConfinedPath{file, file};
    return util::confine(*within, file);
  };
  const auto write = [&](const util::ConfinedPath& file, std::string_view text, unsigned mode) {
    return within ? util::write_file_atomic(file, text, mode) : util::write_file_atomic(file.shown, text, mode);
  };
  KESTRANE_TRY_AS(target, place(path));
  std::error_code ec;
  if (within && path.has_parent_path()) {
    KESTRANE_TRY_AS(dir, util::confine(*within, path.parent_path()));
    KESTRANE_TRY(util::create_directories(*dir));
  } else if (path.has_parent_path()) {
    fs::create_directories(path.parent_path(), ec);
    if (ec) return std::unexpected("mkdir " + util::path_text(path.parent_path()) + ": " + ec.message());
  }
  if (previous) {
    fs::path backup = path;
    backup += ".bak";
    unsigned mode = 0644;
    struct stat st {};
    // The backup takes the permission bits of the file it replaces, or 0644 when stat fails.
    if (::stat(path.c_str(), &st) == 0) mode = st.st_mode & 07777;
    KESTRANE_TRY_AS(backup_target, place(backup));
    if (auto done = write(*backup_target, *previous, mode); !done)
      return std::unexpected("copy " + util::path_text(path) + " -> " + util::path_text(backup) + ": " +
                             reason_of(done.error(), backup));
  }
  std::string text;
  try {
    // A throw while serializing becomes an error, though the backup has already been written by
    // then.
    text = settings_text(doc);
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected("serialize " + util::path_text(path) + ": " + e.what());
  }
  return write(*target, text, 0644);
}

}  // namespace kestrane::install
