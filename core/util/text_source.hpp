#pragma once
// Named texts read whole or in pieces: a file of the working tree, a staged blob. The
// engines read candidates through this so that they need not know where text comes from.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kestrane::util {

// Files up to this size are read in one piece; larger ones stream in blocks this big.
inline constexpr std::size_t kTextBlockBytes = 1024 * 1024;

class TextSource {
 public:
  virtual ~TextSource() = default;
  // The raw bytes of `path`, or nullopt when it cannot be read (deleted, unreadable).
  virtual std::optional<std::string> read(const std::string& path) = 0;
  // The same bytes handed to `consume` in order, in pieces of any size, so that a large
  // file need not sit in memory whole. False when `path` cannot be read; pieces already
  // handed on before a failure are to be dropped by the caller. By default, `read` whole.
  virtual bool read_blocks(const std::string& path, const std::function<void(std::string_view)>& consume);
};

// The files below a directory (a repository's working tree): paths are relative to it.
class DirectoryFiles final : public TextSource {
 public:
  explicit DirectoryFiles(std::string root) : root_(std::move(root)) {}
  std::optional<std::string> read(const std::string& path) override;
  // Files over a block are read a block at a time.
  bool read_blocks(const std::string& path, const std::function<void(std::string_view)>& consume) override;

 private:
  std::string full_path(const std::string& path) const;
  std::string root_;
};

// Another source's texts as the engines are to read them: one written in UTF-16 or UTF-32
// with a byte-order mark comes out as UTF-8 (util/wide_text), anything else unchanged.
class DecodedText final : public TextSource {
 public:
  explicit DecodedText(TextSource& inner) : inner_(inner) {}
  std::optional<std::string> read(const std::string& path) override;
  bool read_blocks(const std::string& path, const std::function<void(std::string_view)>& consume) override;

 private:
  TextSource& inner_;
};

}  // namespace kestrane::util
