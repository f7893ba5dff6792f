#pragma once
// Where the rules read a candidate's text from: the working tree (file and all-files
// runs) or the index (staged runs, so that what is checked is what is committed).
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane {

class ContentSource {
 public:
  virtual ~ContentSource() = default;
  // The raw bytes of a candidate, or nullopt when it cannot be read (deleted, unreadable).
  virtual std::optional<std::string> read(const std::string& path) = 0;
  // The same bytes handed to `consume` in order, in pieces of any size, so that a large
  // file need not sit in memory whole. False when the candidate cannot be read; pieces
  // already handed on before a failure are to be dropped by the caller.
  virtual bool read_blocks(const std::string& path, const std::function<void(std::string_view)>& consume);
};

class WorktreeContent final : public ContentSource {
 public:
  explicit WorktreeContent(std::string root) : root_(std::move(root)) {}
  std::optional<std::string> read(const std::string& path) override;
  bool read_blocks(const std::string& path, const std::function<void(std::string_view)>& consume) override;

 private:
  std::string root_;
};

// Loads the staged blobs of `paths` with a single `git cat-file --batch` process.
class IndexContent final : public ContentSource {
 public:
  IndexContent(const std::string& root, const std::vector<std::string>& paths);
  std::optional<std::string> read(const std::string& path) override;
  // The blob as held, without a copy.
  bool read_blocks(const std::string& path, const std::function<void(std::string_view)>& consume) override;

 private:
  std::map<std::string, std::optional<std::string>> blobs_;  // nullopt: deleted or not a file
};

}  // namespace kestrane
