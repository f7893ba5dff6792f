#pragma once
// Copying the agent skills shipped below the tool root (one directory per skill) into an
// agent's skills directory. An installed skill is left alone unless forced; nothing in
// the target is ever deleted.
#include <expected>
#include <string>
#include <vector>

namespace kestrane::install {

struct SkillResult {
  std::string name;
  std::string status;  // skipped, installed, updated
};

// Results in directory-listing order. A missing source gives no results; the first
// failure ends the operation with its sentence (what was copied before it stays).
std::expected<std::vector<SkillResult>, std::string> install_skills(const std::string& source,
                                                                    const std::string& target, bool force);

// Takes the shipped skills back out of `target`: each file that is still the shipped
// one is deleted, then each directory left empty; a file the user changed stays (and so
// does its directory). Returns the names of the skills that were found, with "removed"
// or "kept-changed".
std::expected<std::vector<SkillResult>, std::string> remove_skills(const std::string& source,
                                                                   const std::string& target);

}  // namespace kestrane::install
