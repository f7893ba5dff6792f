#include "core/util/text_source.hpp"

#include <filesystem>

#include "core/util/fs.hpp"
#include "core/util/paths.hpp"

namespace kestrane::util {

bool TextSource::read_blocks(const std::string& path, const std::function<void(std::string_view)>& consume) {
  std::optional<std::string> bytes = read(path);
  if (!bytes) return false;
  consume(*bytes);
  return true;
}

std::optional<std::string> DirectoryFiles::read(const std::string& path) {
  auto data = read_file(join(std::filesystem::path(root_), path));
  if (!data) return std::nullopt;
  return std::move(*data);
}

bool DirectoryFiles::read_blocks(const std::string& path, const std::function<void(std::string_view)>& consume) {
  const std::filesystem::path full = join(std::filesystem::path(root_), path);
  std::error_code ec;
  const auto size = std::filesystem::file_size(full, ec);
  if (ec || size <= kTextBlockBytes) return TextSource::read_blocks(path, consume);
  return read_file_blocks(full, kTextBlockBytes, consume).has_value();
}

}  // namespace kestrane::util
