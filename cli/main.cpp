// Entry point: builds the argument list and home directory, dispatches, exits.
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "cli/dispatch.hpp"
#include "cli/exit_status.hpp"

// Any exception escaping dispatch is reported on standard error, and the process exits with
// kInternalFault instead of terminating.
int main(int argc, char** argv) {
  try {
    std::vector<std::string> args(argv, argv + argc);
    int status = kestrane::cli::run_entry(args, std::cout, std::cerr, kestrane::cli::home_directory());
    // Both streams are flushed before the status from run_entry is returned.
    std::cout.flush();
    std::cerr.flush();
    return status;
  } catch (const std::exception& e) {
    std::cerr << "kestrane: internal fault: " << e.what() << '\n';
  } catch (...) {
    std::cerr << "kestrane: internal fault\n";
  }
  return kestrane::kInternalFault;
}
