#pragma once
// Test content sources and rule records for driving the scan without files on disk.
#include <map>
#include <string>

#include "core/gate/content.hpp"
#include "core/rules/pattern.hpp"

namespace kestrane::test {

// Content by path; a path that is absent reads as deleted. With a `block` size, streamed
// reads hand each file on in pieces of that many bytes.
class MapContent final : public util::TextSource {
 public:
  explicit MapContent(std::map<std::string, std::string> files, std::size_t block = 0)
      : files_(std::move(files)), block_(block) {}
  std::optional<std::string> read(const std::string& path) override {
    auto it = files_.find(path);
    if (it == files_.end()) return std::nullopt;
    return it->second;
  }
  bool read_blocks(const std::string& path, const std::function<void(std::string_view)>& consume) override {
    if (block_ == 0) return util::TextSource::read_blocks(path, consume);
    auto it = files_.find(path);
    if (it == files_.end()) return false;
    std::string_view text = it->second;
    for (std::size_t pos = 0; pos < text.size(); pos += block_) consume(text.substr(pos, block_));
    return true;
  }

 private:
  std::map<std::string, std::string> files_;
  std::size_t block_;
};

// A regex rule of severity "high" with the given pattern and flags.
inline rules::Pattern rule(std::string id, std::string pattern, std::string flags = "") {
  rules::Pattern p;
  p.id = std::move(id);
  p.severity = "high";
  p.pattern = std::move(pattern);
  p.resolution = "fix it";
  if (!flags.empty()) p.flags = std::move(flags);
  return p;
}

}  // namespace kestrane::test
