#pragma once
// Command handlers. Each takes the argument list, both streams and the home directory.
#include <expected>
#include <ostream>
#include <string>
#include <variant>

#include "cli/dispatch.hpp"
#include "core/config.hpp"

namespace kestrane::cli {

// Loads the configuration named by --config, or writes the complaint and gives the
// exit status (2 for a missing --config, 1 for a load error).
std::expected<Config, int> require_config(const Args& args, std::ostream& err);

// `blocked`, when given, is set when the run ends with blocking violations (status 1,
// which a failure also has).
Outcome cmd_gate(const Args& args, std::ostream& out, std::ostream& err, const std::string& home,
                 bool* blocked = nullptr);
Outcome cmd_baseline(const Args& args, std::ostream& out, std::ostream& err, const std::string& home);
Outcome cmd_init(const Args& args, std::ostream& out, std::ostream& err, const std::string& home);
Outcome cmd_stats(const Args& args, std::ostream& out, std::ostream& err, const std::string& home);
Outcome cmd_install_hooks(const Args& args, std::ostream& out, std::ostream& err, const std::string& home);
Outcome cmd_agent_hooks(const Args& args, std::ostream& out, std::ostream& err, const std::string& home);
Outcome cmd_install_skills(const Args& args, std::ostream& out, std::ostream& err, const std::string& home);
Outcome cmd_audit(const Args& args, std::ostream& out, std::ostream& err, const std::string& home);
Outcome cmd_doctor(const Args& args, std::ostream& out, std::ostream& err, const std::string& home);
Outcome cmd_uninstall(const Args& args, std::ostream& out, std::ostream& err, const std::string& home);
Outcome cmd_hook(const Args& args, std::ostream& out, std::ostream& err, const std::string& home);

}  // namespace kestrane::cli
