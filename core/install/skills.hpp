#pragma once
// Copying the agent skills shipped below the tool root into an agent's skills directory.
#include <expected>
#include <string>
#include <vector>

namespace kestrane::install {

struct SkillResult {
  std::string name;
  std::string status;
};

std::expected<std::vector<SkillResult>, std::string> install_skills(const std::string& source,
                                                                    const std::string& target, bool force);

}  // namespace kestrane::install
