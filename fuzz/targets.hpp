#pragma once
// Fuzz targets for every reader of text the program did not write itself. Each takes
// one input as libFuzzer's LLVMFuzzerTestOneInput does and returns 0; a fault shows as
// a crash, a sanitizer report or a broken invariant (std::abort). fuzz/main.cpp makes
// one libFuzzer binary per target; the test build feeds the seed corpora through the
// same functions, so every corpus file is also a regression test.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace kestrane::fuzz {

using Target = int (*)(const std::uint8_t* data, std::size_t size);

int config(const std::uint8_t* data, std::size_t size);
int packs(const std::uint8_t* data, std::size_t size);
int suppressions(const std::uint8_t* data, std::size_t size);
int baseline(const std::uint8_t* data, std::size_t size);
int health(const std::uint8_t* data, std::size_t size);
int session(const std::uint8_t* data, std::size_t size);
int rows(const std::uint8_t* data, std::size_t size);
int settings(const std::uint8_t* data, std::size_t size);
int git_hook(const std::uint8_t* data, std::size_t size);
int regex(const std::uint8_t* data, std::size_t size);
int tsc(const std::uint8_t* data, std::size_t size);
int type_coverage(const std::uint8_t* data, std::size_t size);
int knip(const std::uint8_t* data, std::size_t size);
int jscpd(const std::uint8_t* data, std::size_t size);
int depcruise(const std::uint8_t* data, std::size_t size);
int portsift(const std::uint8_t* data, std::size_t size);
int ast_grep(const std::uint8_t* data, std::size_t size);
int git_index(const std::uint8_t* data, std::size_t size);
int hook(const std::uint8_t* data, std::size_t size);
int wide_text(const std::uint8_t* data, std::size_t size);

struct TargetInfo {
  std::string_view name;  // also the corpus directory: fuzz/corpus/<name>/
  Target run;
};

// Every target, in a fixed order.
std::span<const TargetInfo> all_targets();

}  // namespace kestrane::fuzz
