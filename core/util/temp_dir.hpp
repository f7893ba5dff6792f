#pragma once
// A private temporary directory that is removed with its contents when the owner
// goes away.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace kestrane::util {

class ScopedTempDir {
 public:
  // Creates `<parent>/<prefix>` + 6 random characters from A-Z, a-z, 0-9, mode 0700.
  // The directory is created exclusively: an existing entry is never reused, a clash
  // draws a new name (up to 65,536 tries, then "too many temporary files exist").
  // An empty `parent` means the system temporary directory.
  static std::expected<ScopedTempDir, std::string> create(std::string_view prefix,
                                                          const std::filesystem::path& parent = {});

  ScopedTempDir(ScopedTempDir&& other) noexcept;
  ScopedTempDir& operator=(ScopedTempDir&& other) noexcept;
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;
  // Removes the directory tree; a failure to remove is ignored.
  ~ScopedTempDir();

  const std::filesystem::path& path() const { return path_; }

 private:
  explicit ScopedTempDir(std::filesystem::path path) : path_(std::move(path)) {}
  void remove() noexcept;

  std::filesystem::path path_;
};

}  // namespace kestrane::util
