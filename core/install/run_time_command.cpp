#include "core/install/run_time_command.hpp"

namespace kestrane::install {
namespace {

// Every command starts with this text, which also marks it as ours.
constexpr std::string_view kHead = "for k in \"${CLAUDE_PROJECT_DIR:-.}/node_modules/kestrane/bin/kestrane\" ";

}  // namespace

// A found program is followed to its real file; the package root is two levels up from it
// (node_modules/kestrane/bin/kestrane, a global npm install's lib/node_modules/kestrane,
// a checkout's build/release/kestrane one more), or <prefix>/share/kestrane for a binary
// installed in <prefix>/bin.
std::string run_time_hook_command(std::string_view script) {
  std::string command(kHead);
  command +=
      "\"$(command -v kestrane)\" \"${KESTRANE_BIN:-}\"; do "
      "[ -n \"$k\" ] && [ -e \"$k\" ] || continue; "
      "r=$(dirname -- \"$(dirname -- \"$(readlink -f -- \"$k\")\")\"); "
      "for s in \"$r\" \"$r/share/kestrane\" \"$(dirname -- \"$r\")\"; do "
      "[ -f \"$s/";
  command += script;
  command += "\" ] && exec sh \"$s/";
  command += script;
  command += "\"; done; done; exit 0";
  return command;
}

bool is_run_time_hook_command(std::string_view command) { return command.starts_with(kHead); }

}  // namespace kestrane::install
