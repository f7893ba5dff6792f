#include "core/install/skills.hpp"

namespace kestrane::install {

std::expected<std::vector<SkillResult>, std::string> install_skills(const std::string&, const std::string&,
                                                                    bool) {
  return std::unexpected(std::string("installing skills is not available in this build yet"));
}

}  // namespace kestrane::install
