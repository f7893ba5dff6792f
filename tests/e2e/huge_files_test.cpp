// A file far larger than any source file: the gate reads it in pieces (from the working
// tree, or from git for a staged run), finds the violation on its last line, and its
// memory stays far below the file's size (measured against a run on a one-line file).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/build_paths.hpp"
#include "tests/support/temp_repo.hpp"

namespace kestrane::test {
namespace {

constexpr std::size_t kMegabytes = 100;

struct Measured {
  int status = -1;
  std::string output;  // standard output and error together
  long peak_mib = 0;   // the largest resident set of the run and the processes it ran
};

// Runs the binary as TempRepo::run does, but spawned here so that wait4 reports the
// peak memory of this run alone (with the git processes it waited for).
Measured run_measured(const TempRepo& repo, const TempDir& scratch, const std::vector<std::string>& args) {
  const std::string log = (scratch.path() / "output").string();
  std::vector<std::string> argv{kestrane::test::binary_path()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> arg_ptrs;
  for (auto& a : argv) arg_ptrs.push_back(a.data());
  arg_ptrs.push_back(nullptr);
  // AddressSanitizer keeps freed blocks in quarantine, which would count every piece
  // read as resident; this run is about memory held, not about use after free.
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string asan_options = std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "quarantine_size_mb=0";
  std::vector<std::string> env = repo.environment({"ASAN_OPTIONS=" + asan_options});
  std::vector<char*> env_ptrs;
  for (auto& e : env) env_ptrs.push_back(e.data());
  env_ptrs.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addchdir_np(&actions, repo.root().c_str());
  pid_t pid = -1;
  Measured measured;
  const int rc = ::posix_spawn(&pid, arg_ptrs[0], &actions, nullptr, arg_ptrs.data(), env_ptrs.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return measured;
  int status = 0;
  rusage usage{};
  if (::wait4(pid, &status, 0, &usage) != pid) return measured;
  measured.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  measured.output = read_file(log);
  measured.peak_mib = usage.ru_maxrss / 1024;
  return measured;
}

TEST(HugeFiles, AHundredMegabytesOfEmptyLinesStreamThroughEveryMode) {
  TempRepo repo;
  repo.write_config("roots = [\"src\"]\nbaseline = [\"as-any\"]\n");
  {
    std::filesystem::create_directories(repo.path("src"));
    std::ofstream out(repo.path("src/blank.ts"), std::ios::binary);
    const std::string block(1 << 20, '\n');
    for (std::size_t i = 0; i < kMegabytes; ++i) out.write(block.data(), static_cast<std::streamsize>(block.size()));
    out << "const x = y as any;\n";
  }
  // git streams a file above its big-file threshold into a pack; reading such a pack
  // entry back is where git itself would hold the whole file unless told to stream.
  ASSERT_TRUE(repo.git({"-c", "core.bigFileThreshold=1m", "add", "src/blank.ts"}).ok());

  // What a run needs anyway (more under the sanitizers), measured on a one-line file.
  TempDir scratch;
  repo.write("src/small.ts", "const x = y as any;\n");
  const Measured small = run_measured(repo, scratch, {"--file", "src/small.ts", "--config", ".kestrane/config.toml"});
  ASSERT_EQ(small.status, 1) << small.output;

  const std::string where = "src/blank.ts:" + std::to_string(kMegabytes * (1 << 20) + 1);
  for (const auto& mode : std::vector<std::vector<std::string>>{{"--staged"}, {"--file", "src/blank.ts"}}) {
    auto args = mode;
    args.insert(args.end(), {"--config", ".kestrane/config.toml"});
    const Measured run = run_measured(repo, scratch, args);
    EXPECT_EQ(run.status, 1) << mode[0] << "\n" << run.output;
    EXPECT_NE(strip_ansi(run.output).find(where), std::string::npos) << mode[0] << "\n" << run.output;
    EXPECT_LT(run.peak_mib, small.peak_mib + 40)
        << mode[0] << " held the file in memory (a one-line run took " << small.peak_mib << " MiB)";
  }
}

}  // namespace
}  // namespace kestrane::test
