// Composing the pre-commit hook from the text of a hook the project already has.
#include "core/install/git_hook.hpp"
#include "fuzz/support.hpp"
#include "fuzz/targets.hpp"

namespace kestrane::fuzz {

int git_hook(const std::uint8_t* data, std::size_t size) {
  static const std::string block = install::hook_block("/opt/k \"$x\"/bin/kestrane", "/usr/bin/node");
  const std::string old(as_text(data, size));
  const std::string once = install::compose_hook_text(old, block);
  require(once.find(block) != std::string::npos, "the composed hook lacks the block");
  require(install::compose_hook_text(once, block) == once, "composing the hook again changed it");
  return 0;
}

}  // namespace kestrane::fuzz
