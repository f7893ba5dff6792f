#pragma once
// The support files the installing commands hand out (the launcher, the hook scripts,
// the skills): a tool root that was deleted is said at once, not discovered at the
// first commit.
#include <optional>
#include <string>

namespace kestrane::cli {

// The complaint when <tool root>/bin/kestrane is gone; nullopt when it is there.
std::optional<std::string> missing_tool_files();

}  // namespace kestrane::cli
