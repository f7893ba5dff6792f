/*
 * Installs and removes skill directories. install_skills copies each subdirectory of the source
 * into the target through copy_tree, which recreates subdirectories and writes every other entry
 * through copy_one. remove_skills walks an installed copy, deletes the files whose content still
 * matches the shipped file, then removes the directories left empty. Every error becomes one
 * sentence naming the operation and the path, and the first error ends the operation.
 */
#include "core/install/skills.hpp"

#include <sys/stat.h>

#include <filesystem>

#include "core/util/fs.hpp"
#include "core/util/paths.hpp"
#include "core/util/try.hpp"

namespace kestrane::install {
namespace fs = std::filesystem;
namespace {

using Status = std::expected<void, std::string>;

// Renders a path for the error sentences.
std::string text(const fs::path& path) { return util::path_text(path); }

// create_directories can succeed when a file already sits at the path, so the directory check
// follows.
Status make_dirs(const fs::path& path) {
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec) return std::unexpected("mkdir " + text(path) + ": " + ec.message());
  // create_directories reports success when a non-directory already sits at the path.
  if (!fs::is_directory(path, ec))
    return std::unexpected("mkdir " + text(path) + ": " + std::make_error_code(std::errc::file_exists).message());
  return {};
}

// Content (of the link's target, for a symbolic link) replaces the destination
// atomically; the permission bits come along so an executable helper stays executable.
Status copy_one(const fs::path& source, const fs::path& destination) {
  auto fail = [&](const std::string& reason) {
    return std::unexpected("copy " + text(source) + " -> " + text(destination) + ": " + reason);
  };
  auto content = util::read_file(source);
  if (!content) return fail(content.error());
  struct stat st {};
  // If stat fails the mode is 0644; otherwise only the rwx bits are kept, so setuid, setgid and
  // sticky are dropped.
  unsigned mode = ::stat(source.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0644;
  auto written = util::write_file_atomic(destination, *content, mode);
  if (!written) {
    const std::string prefix = "write " + text(destination) + ": ";
    const std::string& message = written.error();
    // Drops the writer's own prefix so the destination is not named twice: "write /t/a: denied"
    // becomes "copy s -> /t/a: denied".
    return fail(message.starts_with(prefix) ? message.substr(prefix.size()) : message);
  }
  return {};
}

Status copy_tree(const fs::path& source, const fs::path& target) {
  std::error_code ec;
  fs::recursive_directory_iterator it(source, ec);
  if (ec) return std::unexpected("walk " + text(source) + ": " + ec.message());
  for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) return std::unexpected("walk " + text(source) + ": " + ec.message());
    const fs::path& path = it->path();
    // The path relative to the source, joined onto the target.
    auto relative = util::strip_prefix(path, source);
    if (!relative) return std::unexpected("strip_prefix " + text(path) + ": prefix not found");
    const fs::path destination = target / *relative;
    std::error_code type_ec;
    // A symbolic link to a directory is not recreated as a directory; it goes through copy_one
    // like a file.
    if (it->is_directory(type_ec) && !it->is_symlink(type_ec)) {
      if (auto made = make_dirs(destination); !made) return made;
      continue;
    }
    if (auto made = make_dirs(destination.parent_path()); !made) return made;
    if (auto copied = copy_one(path, destination); !copied) return copied;
  }
  if (ec) return std::unexpected("walk " + text(source) + ": " + ec.message());
  return {};
}

}  // namespace

std::expected<std::vector<SkillResult>, std::string> install_skills(const std::string& source_dir,
                                                                    const std::string& target_dir, bool force) {
  const fs::path source(source_dir);
  const fs::path target(target_dir);
  std::error_code ec;
  // A missing or non-directory source gives empty results; passing ec keeps status from throwing.
  if (!fs::is_directory(fs::status(source, ec))) return std::vector<SkillResult>{};

  fs::directory_iterator listing(source, ec);
  if (ec) return std::unexpected("read_dir " + text(source) + ": " + ec.message());
  std::vector<SkillResult> results;
  for (; listing != fs::directory_iterator(); listing.increment(ec)) {
    if (ec) return std::unexpected("read_dir entry " + text(source) + ": " + ec.message());
    const fs::directory_entry& entry = *listing;
    std::error_code type_ec;
    // symlink_status is used, so a link to a directory is not taken as a skill; plain files are
    // skipped too.
    if (!fs::is_directory(entry.symlink_status(type_ec))) continue;
    const std::string name = text(entry.path().filename());
    const fs::path skill_target = target / entry.path().filename();
    const bool existed = util::entry_exists(skill_target);
    // A forced reinstall copies over the existing tree without clearing it, so installed files
    // absent from the source remain.
    if (existed && !force) {
      results.push_back({name, "skipped"});
      continue;
    }
    KESTRANE_TRY(make_dirs(skill_target));
    KESTRANE_TRY(copy_tree(entry.path(), skill_target));
    results.push_back({name, existed ? "updated" : "installed"});
  }
  if (ec) return std::unexpected("read_dir entry " + text(source) + ": " + ec.message());
  return results;
}

std::expected<std::vector<SkillResult>, std::string> remove_skills(const std::string& source,
                                                                   const std::string& target) {
  std::vector<SkillResult> results;
  std::error_code ec;
  for (auto skill = fs::directory_iterator(source, ec); !ec && skill != fs::directory_iterator(); skill.increment(ec)) {
    if (!skill->is_directory(ec)) continue;
    const std::string name = skill->path().filename().string();
    const fs::path installed = fs::path(target) / name;
    // Only a real directory at the installed path is examined; a link or a missing entry is
    // skipped.
    if (!fs::is_directory(fs::symlink_status(installed, ec))) continue;
    bool kept = false;
    // Starts with the skill's root and collects subdirectories in visiting order, parents before
    // children.
    std::vector<fs::path> dirs{installed};
    for (auto it = fs::recursive_directory_iterator(installed, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      const fs::path relative = it->path().lexically_relative(installed);
      if (it->is_directory(ec) && !it->is_symlink(ec)) {
        dirs.push_back(it->path());
        continue;
      }
      auto mine = util::read_file(it->path());
      auto shipped = util::read_file(skill->path() / relative);
      // A file is deleted only when both reads succeed, the contents match and it is not a link.
      // Anything else marks the skill kept, including a file the source does not ship.
      if (mine && shipped && *mine == *shipped && !it->is_symlink(ec)) {
        fs::remove(it->path(), ec);
        if (ec) return std::unexpected("remove " + util::path_text(it->path()) + ": " + ec.message());
      } else {
        kept = true;
      }
    }
    if (ec) return std::unexpected("read " + util::path_text(installed) + ": " + ec.message());
    // Deepest first, so a parent is empty once its children are gone.
    for (auto dir = dirs.rbegin(); dir != dirs.rend(); ++dir) {
      std::error_code ignored;
      // A directory that still holds kept files stays, and errors here are ignored.
      if (fs::is_empty(*dir, ignored)) fs::remove(*dir, ignored);
    }
    results.push_back(SkillResult{name, kept ? "kept-changed" : "removed"});
  }
  return results;
}

}  // namespace kestrane::install
