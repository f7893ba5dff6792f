/*
 * Builds the one-line command that adds kestrane and the pinned tools a project's package.json
 * does not list yet, in its package manager's words. detect_packages chooses the manager from
 * whichever lock file is present, checking bun, then pnpm, then yarn, and falling back to npm.
 * install_command reads package.json through manifest, collects each missing package with names,
 * and puts add_words for the detected manager in front. When nothing is missing it returns an
 * empty string rather than a bare manager command.
 */
#include "core/init/install_command.hpp"

#include <array>
#include <filesystem>
#include <optional>

#include "core/util/fs.hpp"
#include "core/util/json.hpp"

namespace kestrane::init {
namespace fs = std::filesystem;
namespace {

// Keep in step with the repository's package.json (a test compares them).
constexpr std::array kPinned{
    PinnedTool{"@ast-grep/cli", "0.51.1"},
    PinnedTool{"typescript", "5.9.3"},
    PinnedTool{"knip", "5.88.1"},
    PinnedTool{"jscpd", "4.0.5"},
    PinnedTool{"dependency-cruiser", "17.4.3"},
    PinnedTool{"type-coverage", "2.30.3"},
};

bool present(const fs::path& path) { return util::entry_exists(path); }

// A package.json that cannot be read, does not parse or is not a JSON object yields nullopt, so
// every tool counts as unnamed and is offered.
std::optional<util::Json> manifest(const std::string& dir) {
  auto text = util::read_file(fs::path(dir) / "package.json");
  if (!text) return std::nullopt;
  auto parsed = util::parse_json(*text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  return std::move(*parsed);
}

// A key in any of the three dependency objects counts, whatever version it gives, so an older pin
// is never offered again; a section that is not an object is ignored.
bool names(const std::optional<util::Json>& doc, std::string_view package) {
  if (!doc) return false;
  for (const char* field : {"dependencies", "devDependencies", "optionalDependencies"}) {
    auto list = doc->find(field);
    if (list != doc->end() && list->is_object() && list->contains(std::string(package))) return true;
  }
  return false;
}

// .yarnrc.yml alone decides berry; otherwise a "__metadata:" line anywhere after the first line of
// yarn.lock does, and an unreadable lock means classic.
bool yarn_berry(const fs::path& dir) {
  if (present(dir / ".yarnrc.yml")) return true;
  auto lock = util::read_file(dir / "yarn.lock");
  return lock && lock->find("\n__metadata:") != std::string::npos;
}

// Only yarn classic and pnpm need an extra flag at a workspace root; the return after the switch
// covers a value outside the enum.
std::string add_words(const ProjectPackages& p) {
  switch (p.manager) {
    case PackageManager::Npm: return "npm i -D -E";
    case PackageManager::YarnClassic: return p.workspaces ? "yarn add -D -E -W" : "yarn add -D -E";
    case PackageManager::YarnBerry: return "yarn add -D -E";
    case PackageManager::Pnpm: return p.workspaces ? "pnpm add -D -E -w" : "pnpm add -D -E";
    case PackageManager::Bun: return "bun add -d --exact";
  }
  return "npm i -D -E";
}

}  // namespace

std::span<const PinnedTool> pinned_tools() { return kPinned; }

ProjectPackages detect_packages(const std::string& dir) {
  const fs::path root(dir);
  ProjectPackages p;
  // The order matters: a directory holding both bun.lock and yarn.lock is treated as bun.
  if (present(root / "bun.lock") || present(root / "bun.lockb")) p.manager = PackageManager::Bun;
  else if (present(root / "pnpm-lock.yaml")) p.manager = PackageManager::Pnpm;
  else if (present(root / "yarn.lock"))
    p.manager = yarn_berry(root) ? PackageManager::YarnBerry : PackageManager::YarnClassic;
  const auto doc = manifest(dir);
  // Any "workspaces" key counts, whatever its value.
  p.workspaces = (doc && doc->contains("workspaces")) || present(root / "pnpm-workspace.yaml");
  return p;
}

std::string install_command(const std::string& dir) {
  const auto doc = manifest(dir);
  std::string packages;
  if (!names(doc, "kestrane")) packages += " kestrane";
  for (const auto& tool : kPinned)
    if (!names(doc, tool.package)) packages += " " + std::string(tool.package) + "@" + std::string(tool.version);
  if (packages.empty()) return {};
  return add_words(detect_packages(dir)) + packages;
}

}  // namespace kestrane::init
