/*
 * Defines the version strings and the help text as string_views over string literals, so they live
 * for the whole program and can be printed without copying.
 */
#include "cli/usage.hpp"

namespace kestrane::cli {

// The version number also appears inside kVersionLine; the two must be changed together.
const std::string_view kVersion = "0.1.0";
const std::string_view kVersionLine = "kestrane-rs 0.1.0";

// The text ends without a newline, so whoever prints it adds the last one; each command's
// description is padded to a common column and runs on over indented lines when its usage is long.
const std::string_view kUsageText =
    "kestrane — anti-slop commit gate\n"
    "\n"
    "USAGE\n"
    "  kestrane <command> [flags]\n"
    "\n"
    "  Gate commands need --config <path> (path to a kestrane config .toml).\n"
    "  init, stats, install-skills, agent-hooks and --help do not.\n"
    "\n"
    "COMMANDS\n"
    "  --staged --config <path> [--tier fast|commit]   gate staged files (the pre-commit path)\n"
    "  --file <path> --config <path> [--tier fast|commit]   gate a single file\n"
    "  --self-test --config <path>                    run the rule engine self-test\n"
    "  stats [--by D] [--since <iso>] [--json] [--config <path>]\n"
    "                                           show blocked-incident stats; default\n"
    "                                           prints a rule+model+project dashboard.\n"
    "                                           --by rule|model|project|author|severity|engine|category\n"
    "                                           narrows to one dimension.\n"
    "  baseline --config <path> [--update|--prune]   manage the ratchet baseline.json\n"
    "  audit --config <path> [--since-days N] [--json]   audit suppressions/baseline drift\n"
    "  init [dir] [--agent-settings]            scaffold a kestrane config (default: cwd)\n"
    "  install-hooks --config <path>                    install the git pre-commit hook\n"
    "  install-skills [--force]                 install bundled agent skills\n"
    "  agent-hooks [status|install|reinstall|remove] [--agent <id>]\n"
    "                                           manage per-agent edit/commit hooks\n"
    "  --help, -h                               show this help\n"
    "\n"
    "EXAMPLES\n"
    "  kestrane stats                           # dashboard: by rule, model, project\n"
    "  kestrane stats --by model --json         # one dimension as JSON\n"
    "  kestrane --staged --config kestrane.config.toml\n"
    "  kestrane init";

}  // namespace kestrane::cli
