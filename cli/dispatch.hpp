#pragma once
// Command choice. dispatch is callable in-process, so commands are testable without
// spawning the binary.
#include <expected>
#include <ostream>
#include <string>

#include "cli/args.hpp"

namespace kestrane::cli {

// An exit status, or an error message that the entry prints (status 1).
using Outcome = std::expected<int, std::string>;

Outcome dispatch(const Args& args, std::ostream& out, std::ostream& err, const std::string& home);

// dispatch plus the printing of an error message ("kestrane: " prefixed unless it
// already starts with "kestrane:"); returns the process status.
int run_entry(const Args& args, std::ostream& out, std::ostream& err, const std::string& home);

// $HOME, or "/" when unset or not valid UTF-8.
std::string home_directory();

}  // namespace kestrane::cli
