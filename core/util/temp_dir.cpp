/*
 * Makes a uniquely named directory by drawing random suffixes and calling mkdir until one
 * succeeds, and ties the directory's removal to the ScopedTempDir holding its path. Moves hand the
 * path over and leave the source empty, so only one object removes a given directory.
 */
#include "core/util/temp_dir.hpp"

#include <sys/stat.h>
#include <cerrno>
#include <cstring>
#include <random>
#include <utility>

#include "core/util/paths.hpp"

namespace kestrane::util {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNameChars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr int kMaxTries = 65536;
constexpr int kRandomChars = 6;

}  // namespace

std::expected<ScopedTempDir, std::string> ScopedTempDir::create(std::string_view prefix, const fs::path& parent) {
  fs::path base = parent;
  if (base.empty()) {
    std::error_code ec;
    base = fs::temp_directory_path(ec);
    if (ec) return std::unexpected("temporary directory: " + ec.message());
  }
  std::random_device seed;
  // One random_device draw seeds the generator for all attempts.
  std::mt19937_64 rng(seed());
  // 62 characters, so 62^6 possible names per prefix.
  std::uniform_int_distribution<std::size_t> pick(0, kNameChars.size() - 1);
  for (int attempt = 0; attempt < kMaxTries; ++attempt) {
    std::string name(prefix);
    for (int i = 0; i < kRandomChars; ++i) name.push_back(kNameChars[pick(rng)]);
    fs::path candidate = base / name;
    // mkdir fails on any existing entry, links included, so nothing is ever reused.
    if (::mkdir(candidate.c_str(), 0700) == 0) return ScopedTempDir(std::move(candidate));
    // Only a name clash draws again. A missing parent or a permission error ends at once.
    if (errno != EEXIST) return std::unexpected("mkdir " + path_text(candidate) + ": " + std::strerror(errno));
  }
  return std::unexpected(std::string("too many temporary files exist"));
}

// The source is left with an empty path, so its destructor removes nothing.
ScopedTempDir::ScopedTempDir(ScopedTempDir&& other) noexcept : path_(std::exchange(other.path_, {})) {}

ScopedTempDir& ScopedTempDir::operator=(ScopedTempDir&& other) noexcept {
  if (this != &other) {
    // The directory held so far is removed before another is taken over.
    remove();
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

ScopedTempDir::~ScopedTempDir() { remove(); }

void ScopedTempDir::remove() noexcept {
  if (path_.empty()) return;
  std::error_code ec;
  fs::remove_all(path_, ec);
  // Cleared so a second call does nothing.
  path_.clear();
}

}  // namespace kestrane::util
