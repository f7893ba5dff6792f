// Every seed of every fuzz corpus (fuzz/corpus/<target>/), and every input a fuzz run
// once crashed on and that was fixed, replayed through its target: a crash, a
// sanitizer report or a broken invariant fails the test.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fuzz/targets.hpp"
#include "tests/support/build_paths.hpp"

namespace kestrane::fuzz {
namespace {

namespace fs = std::filesystem;

const fs::path kCorpora = fs::path(kestrane::test::source_dir()) / "fuzz" / "corpus";

std::vector<fs::path> seeds_of(std::string_view target) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(kCorpora / target, ec))
    if (entry.is_regular_file()) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

class FuzzCorpus : public ::testing::TestWithParam<TargetInfo> {};

TEST_P(FuzzCorpus, EverySeedRunsClean) {
  const TargetInfo target = GetParam();
  const auto seeds = seeds_of(target.name);
  ASSERT_FALSE(seeds.empty()) << "no seeds in " << (kCorpora / target.name);
  for (const auto& seed : seeds) {
    // A broken invariant aborts the process: name the seed first.
    std::fprintf(stderr, "replaying %s\n", seed.c_str());
    std::ifstream in(seed, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_FALSE(in.bad());
    EXPECT_EQ(target.run(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzCorpus, ::testing::ValuesIn(all_targets().begin(), all_targets().end()),
                         [](const auto& info) { return std::string(info.param.name); });

// A corpus directory no target reads would silently stop testing anything.
TEST(FuzzCorpora, EachDirectoryBelongsToATarget) {
  std::set<std::string> names;
  for (const auto& t : all_targets()) names.emplace(t.name);
  for (const auto& entry : fs::directory_iterator(kCorpora))
    EXPECT_TRUE(names.contains(entry.path().filename().string())) << entry.path();
}

}  // namespace
}  // namespace kestrane::fuzz
