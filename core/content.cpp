#include "core/content.hpp"

#include <charconv>
#include <filesystem>

#include "core/util/fs.hpp"
#include "core/util/paths.hpp"
#include "core/util/process.hpp"

namespace kestrane {

std::optional<std::string> WorktreeContent::read(const std::string& path) {
  auto data = util::read_file(util::join(std::filesystem::path(root_), path));
  if (!data) return std::nullopt;
  return std::move(*data);
}

IndexContent::IndexContent(const std::string& root, const std::vector<std::string>& paths) {
  // One `git cat-file --batch` for every path: ":0:<path>" names the staged blob.
  std::vector<const std::string*> asked;
  std::string input;
  for (const auto& path : paths) {
    if (path.find('\n') != std::string::npos || blobs_.contains(path)) continue;
    input += ":0:" + path + "\n";
    asked.push_back(&path);
  }
  if (asked.empty()) return;
  util::ProcessOptions options;
  options.cwd = root;
  options.input = std::move(input);
  auto git = util::run_process({"git", "cat-file", "--batch"}, options);
  if (!git.started) return;

  std::string_view out(git.out);
  for (const std::string* path : asked) {
    std::size_t nl = out.find('\n');
    if (nl == std::string_view::npos) break;
    std::string_view header = out.substr(0, nl);
    out.remove_prefix(nl + 1);
    // "<oid> <type> <size>" or "<name> missing" / "<name> ambiguous".
    std::size_t last_space = header.rfind(' ');
    if (last_space == std::string_view::npos) break;
    std::string_view size_text = header.substr(last_space + 1);
    std::size_t size = 0;
    auto [ptr, ec] = std::from_chars(size_text.data(), size_text.data() + size_text.size(), size);
    if (ec != std::errc() || ptr != size_text.data() + size_text.size()) continue;  // missing: deleted path
    if (out.size() < size + 1) break;
    std::string_view type = header.substr(0, last_space);
    type = type.substr(type.rfind(' ') + 1);
    if (type == "blob") blobs_.emplace(*path, std::string(out.substr(0, size)));
    out.remove_prefix(size + 1);
  }
}

std::optional<std::string> IndexContent::read(const std::string& path) {
  auto it = blobs_.find(path);
  if (it == blobs_.end()) return std::nullopt;
  return it->second;
}

}  // namespace kestrane
