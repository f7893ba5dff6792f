#pragma once

namespace kestrane {

// Exit statuses of the program. Hooks and agents act on these.
enum ExitStatus : int {
  kOk = 0,              // success, clean gate
  kBlocked = 1,         // the gate found blocking violations
  kFailure = 1,         // a command failed: configuration error, any command error message
  kUsage = 2,           // usage errors and refusals
  kInternalFault = 101  // an unexpected fault escaped a command
};

}  // namespace kestrane
