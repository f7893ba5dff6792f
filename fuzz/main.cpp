// The libFuzzer entry of one target, chosen when compiling (KESTRANE_FUZZ_TARGET).
#include "fuzz/targets.hpp"

#ifndef KESTRANE_FUZZ_TARGET
#error "KESTRANE_FUZZ_TARGET names the target function"
#endif

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return kestrane::fuzz::KESTRANE_FUZZ_TARGET(data, size);
}
