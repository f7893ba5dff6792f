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

}  // namespace kestrane::install
