#include "core/structural/ast_grep_tree.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <set>
#include <string_view>

#include "core/util/text.hpp"

namespace kestrane::structural {
namespace fs = std::filesystem;
namespace {

// Only a plain relative path stays inside the tree and comes back from ast-grep
// exactly as it was written.
bool is_plain_relative(std::string_view path) {
  if (path.empty() || path.find('\0') != std::string_view::npos) return false;
  std::size_t begin = 0;
  while (true) {
    std::size_t end = path.find('/', begin);
    std::string_view part = path.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin);
    if (part.empty() || part == "." || part == "..") return false;
    if (end == std::string_view::npos) return true;
    begin = end + 1;
  }
}

// A UTF-8 name for `path`: its lossy decoding, numbered before the extension when
// another target already has that name.
std::string stand_in(const std::string& path, const std::set<std::string>& taken) {
  std::string base = util::lossy_utf8(path);
  if (!taken.contains(base)) return base;
  std::size_t slash = base.rfind('/');
  std::size_t leaf = slash == std::string::npos ? 0 : slash + 1;
  std::size_t dot = base.rfind('.');
  std::size_t cut = dot != std::string::npos && dot > leaf ? dot : base.size();
  for (unsigned n = 2;; ++n) {
    std::string name = base.substr(0, cut) + "~" + std::to_string(n) + base.substr(cut);
    if (!taken.contains(name)) return name;
  }
}

// The flat name of the `n`th copy: "<n>-<file name>", or "<n><extension>" when that
// would pass the file system's 255-byte limit on a name (a stand-in can be longer than
// the name it stands for).
std::string flat_name(std::size_t n, std::string_view name) {
  constexpr std::size_t kNameMax = 255;
  const std::size_t slash = name.rfind('/');
  const std::string_view leaf = slash == std::string_view::npos ? name : name.substr(slash + 1);
  std::string flat = std::to_string(n);
  if (flat.size() + 1 + leaf.size() <= kNameMax) return flat.append("-").append(leaf);
  const std::size_t dot = leaf.rfind('.');
  if (dot != std::string_view::npos && flat.size() + leaf.size() - dot <= kNameMax) flat.append(leaf.substr(dot));
  return flat;
}

std::string failure(std::string_view op, const std::string& name, int err) {
  return "could not " + std::string(op) + " " + name + ": " + std::strerror(err);
}

// mkdir 0700 for every directory above `name` that is not there yet.
bool make_parents(const fs::path& tree, const std::string& name, std::set<std::string>& made, std::string& error) {
  for (std::size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1)) {
    std::string dir = name.substr(0, slash);
    if (made.contains(dir)) continue;
    if (::mkdir((tree / dir).c_str(), 0700) != 0 && errno != EEXIST) {
      error = failure("create directory", dir, errno);
      return false;
    }
    made.insert(std::move(dir));
  }
  return true;
}

enum class Copy { Written, Unreadable, Failed };

// Copies `path`'s content into `file` piece by piece as it is read, so that a large file
// never sits in memory whole. A target whose content cannot be read (deleted) leaves no
// file behind.
Copy write_private(const fs::path& file, util::TextSource& content, const std::string& path, int& err) {
  // O_EXCL: a name is written once, and nothing that is already there is followed.
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    err = errno;
    return Copy::Failed;
  }
  err = 0;
  const bool read = content.read_blocks(path, [&](std::string_view bytes) {
    while (err == 0 && !bytes.empty()) {
      ssize_t put = ::write(fd, bytes.data(), bytes.size());
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) err = put < 0 ? errno : EIO;
      else bytes.remove_prefix(static_cast<std::size_t>(put));
    }
  });
  if (::close(fd) != 0 && err == 0) err = errno;
  if (read && err == 0) return Copy::Written;
  ::unlink(file.c_str());
  return read ? Copy::Failed : Copy::Unreadable;
}

}  // namespace

ScanTree write_scan_tree(const fs::path& tree, const std::vector<std::string>& targets, util::TextSource& content,
                         TreeLayout layout, const std::set<std::string>& as_tsx) {
  ScanTree result;
  if (::mkdir(tree.c_str(), 0700) != 0) {
    int err = errno;
    result.messages.push_back(failure("create directory", tree.string(), err));
    return result;
  }
  // Real names first, so that a stand-in never takes the name of a later target.
  std::set<std::string> taken;
  for (const auto& path : targets)
    if (util::is_valid_utf8(path)) taken.insert(path);

  std::set<std::string> seen;
  std::set<std::string> made;
  std::size_t copies = 0;
  for (const auto& path : targets) {
    if (!seen.insert(path).second) continue;
    if (!is_plain_relative(path)) {
      result.messages.push_back("skipped " + util::lossy_utf8(path) + ": not a repository-relative path");
      continue;
    }
    std::string name = util::is_valid_utf8(path) ? path : stand_in(path, taken);
    taken.insert(name);
    if (layout == TreeLayout::Flat) {
      name = flat_name(++copies, name);
      if (as_tsx.contains(path)) {
        const std::size_t dot = name.rfind('.');
        name = name.substr(0, dot == std::string::npos ? name.size() : dot) + ".tsx";
      }
    }

    std::string error;
    int err = 0;
    if (layout == TreeLayout::Repository && !make_parents(tree, name, made, error)) {
      result.messages.push_back(std::move(error));
      continue;
    }
    const Copy copied = write_private(tree / name, content, path, err);
    if (copied == Copy::Failed) result.messages.push_back(failure("write", name, err));
    if (copied != Copy::Written) continue;
    result.names.push_back(name);
    result.origin.emplace(std::move(name), path);
  }
  return result;
}

}  // namespace kestrane::structural
