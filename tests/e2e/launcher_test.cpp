// bin/kestrane, the node launcher the git hook runs: it must behave exactly like the
// binary it starts.
#include <algorithm>
#include <csignal>
#include <filesystem>

#include <gtest/gtest.h>

#include "tests/support/build_paths.hpp"
#include "tests/support/temp_repo.hpp"

namespace kestrane::test {
namespace {

namespace fs = std::filesystem;

// Source-tree path of the launcher script; tests that depend on where the launcher lives copy it
// or link to it elsewhere.
const std::string kLauncher = kestrane::test::source_dir() + "/bin/kestrane";

// Every run gets an explicit working directory and an environment built by environment_with from
// `env`, where a bare name such as "KESTRANE_BIN" leaves that variable unset instead of setting
// it.
util::ToolOutput run(const std::vector<std::string>& argv, const std::vector<std::string>& env, const fs::path& cwd) {
  util::ProcessOptions options;
  options.cwd = cwd.string();
  options.environment = util::environment_with(env);
  return util::run_process(argv, options);
}

// Runs the launcher through node explicitly, so its own shebang and execute bit play no part, and
// appends `args` unchanged after it.
util::ToolOutput launch(const std::string& launcher, const std::vector<std::string>& args,
                        const std::vector<std::string>& env, const fs::path& cwd) {
  std::vector<std::string> argv{"node", launcher};
  argv.insert(argv.end(), args.begin(), args.end());
  return run(argv, env, cwd);
}

// owner_all makes the script executable for the owner and replaces the other permission bits;
// writing the same path again swaps the body, which the signal check relies on.
void make_script(const fs::path& path, const std::string& body) {
  write_file(path, "#!/bin/sh\n" + body + "\n");
  fs::permissions(path, fs::perms::owner_all);
}

TEST(Launcher, BehavesLikeTheBinary) {
  TempRepo repo;
  repo.write_config("baseline = [\"as-any\"]\n");
  repo.write("src/a b.ts", "const a = x as any;\n");
  repo.stage({"src/a b.ts"});
  // HOME points into the temporary repository and KESTRANE_BIN names the built binary, so the
  // direct run and the launched run see the same environment and differ only by the launcher in
  // between.
  const std::vector<std::string> env{"HOME=" + repo.home().string(), "KESTRANE_BIN=" + kestrane::test::binary_path()};
  // The lists cover plain output, a usage refusal, a blocking finding, an empty trailing argument,
  // and a path with a space or non-ASCII letters, so any re-quoting or dropped argument in the
  // launcher shows up as a difference.
  const std::vector<std::vector<std::string>> cases = {
      {"--version"},
      {"--help"},
      {"baseline"},                                                   // usage refusal, status 2
      {"--file", "src/a b.ts", "--config", ".kestrane/config.toml"},  // blocked, status 1
      {"--staged", "--config", ".kestrane/config.toml", ""},          // an empty argument survives
      {"--file", "src/ünï cödé.ts", "--config", "missing/config.toml"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args.front());
    std::vector<std::string> direct{kestrane::test::binary_path()};
    direct.insert(direct.end(), args.begin(), args.end());
    auto expected = run(direct, env, repo.root());
    auto actual = launch(kLauncher, args, env, repo.root());
    // Exit status, standard output and standard error must each match byte for byte.
    EXPECT_EQ(actual.exitCode, expected.exitCode);
    EXPECT_EQ(actual.out, expected.out);
    EXPECT_EQ(actual.err, expected.err);
  }
}

TEST(Launcher, PassesStatusSignalAndStandardInput) {
  TempDir dir;
  const fs::path fake = dir.path() / "fake";
  // The script copies standard input to standard output, writes "<argument count>:<first
  // argument>" to standard error and exits 7, so one run checks all three channels.
  make_script(fake, "cat; echo \"$#:$1\" >&2; exit 7");
  util::ProcessOptions options;
  options.input = "from stdin";
  options.environment = util::environment_with({"KESTRANE_BIN=" + fake.string()});
  auto status = util::run_process({"node", kLauncher, "one two", "three"}, options);
  EXPECT_EQ(status.exitCode, 7);
  EXPECT_EQ(status.out, "from stdin");
  // "2:one two" shows the launcher passed two arguments and kept the space inside the first.
  EXPECT_EQ(status.err, "2:one two\n");

  // The script now kills itself with SIGTERM; the launcher must end by that same signal, not by an
  // exit status, so termSignal is compared.
  make_script(fake, "kill -TERM $$");
  auto killed = launch(kLauncher, {}, {"KESTRANE_BIN=" + fake.string()}, dir.path());
  EXPECT_EQ(killed.termSignal, SIGTERM) << killed.status_text();
}

// Without KESTRANE_BIN the binary is looked up below the launcher's own tool root, also
// when the launcher is reached through a link.
TEST(Launcher, FindsTheBuiltBinaryOrSaysItIsMissing) {
  TempDir dir;
  const fs::path root = dir.path() / "root";
  fs::create_directories(root / "bin");
  // The copy's tool root is `root`, which starts with no build directory, so no built binary is
  // found.
  fs::copy_file(kLauncher, root / "bin/kestrane");
  // Running through this link checks that the tool root comes from the link's target, not from the
  // link's own directory.
  fs::create_symlink(root / "bin/kestrane", dir.path() / "linked");
  const std::vector<std::string> noBin{"KESTRANE_BIN"};

  // With nothing built, the launcher fails with no output and names build/release/kestrane under
  // the copy's root as a place it looked.
  auto missing = launch((root / "bin/kestrane").string(), {"--version"}, noBin, dir.path());
  EXPECT_NE(missing.exitCode, 0);
  EXPECT_EQ(missing.out, "");
  EXPECT_NE(missing.err.find("native binary not found"), std::string::npos) << missing.err;
  EXPECT_NE(missing.err.find((root / "build/release/kestrane").string()), std::string::npos) << missing.err;

  fs::create_directories(root / "build/test");
  fs::create_symlink(kestrane::test::binary_path(), root / "build/test/kestrane");
  // Only build/test holds a binary (a link to the real one), so --version through the link must
  // match the real binary's output.
  auto fallback = launch((dir.path() / "linked").string(), {"--version"}, noBin, dir.path());
  EXPECT_EQ(fallback.exitCode, 0) << fallback.err;
  EXPECT_EQ(fallback.out, run({kestrane::test::binary_path(), "--version"}, {}, dir.path()).out);

  // With build/release also present its script answers, so build/release is preferred over
  // build/test.
  make_script(root / "build/release/kestrane", "echo release");
  auto release = launch((dir.path() / "linked").string(), {}, noBin, dir.path());
  EXPECT_EQ(release.out, "release\n");

  // An explicit KESTRANE_BIN that does not exist makes the launcher fail with "cannot run" and
  // that path.
  auto bad = launch(kLauncher, {"--version"}, {"KESTRANE_BIN=" + (dir.path() / "nope").string()}, dir.path());
  EXPECT_NE(bad.exitCode, 0);
  EXPECT_EQ(bad.out, "");
  EXPECT_NE(bad.err.find("kestrane: cannot run " + (dir.path() / "nope").string()), std::string::npos) << bad.err;
}

// Installed from npm: the platform package's binary comes first, resolved as node resolves
// packages (beside the launcher's package, or in its own node_modules as pnpm links it),
// and learns the launcher's package root as its tool root.
TEST(Launcher, ThePlatformPackageComesFirst) {
  TempDir dir;
  const fs::path modules = dir.path() / "node_modules";
  // Mirrors an npm install: the launcher package sits at node_modules/kestrane with a build
  // fallback inside it.
  const fs::path root = modules / "kestrane";
  fs::create_directories(root / "bin");
  fs::copy_file(kLauncher, root / "bin/kestrane");
  make_script(root / "build/release/kestrane", "echo release");
  // Both variables unset, so the package root the script prints can only come from the launcher.
  const std::vector<std::string> noBin{"KESTRANE_BIN", "KESTRANE_PACKAGE_ROOT"};

  const fs::path hoisted = modules / "@kestrane/linux-x64-gnu";
  write_file(hoisted / "package.json", "{\"name\": \"@kestrane/linux-x64-gnu\", \"version\": \"0.1.0\"}\n");
  make_script(hoisted / "bin/kestrane", "echo hoisted \"$KESTRANE_PACKAGE_ROOT\" \"$@\"");
  auto found = launch((root / "bin/kestrane").string(), {"--version"}, noBin, dir.path());
  // Expected output is the canonical package root followed by the forwarded arguments, showing
  // that the launcher exports its package root to the binary it starts.
  EXPECT_EQ(found.out, "hoisted " + fs::canonical(root).string() + " --version\n") << found.err;

  const fs::path nested = root / "node_modules/@kestrane/linux-x64-gnu";
  write_file(nested / "package.json", "{\"name\": \"@kestrane/linux-x64-gnu\", \"version\": \"0.1.0\"}\n");
  make_script(nested / "bin/kestrane", "echo nested");
  // A platform package in the launcher package's own node_modules wins over the one beside it.
  EXPECT_EQ(launch((root / "bin/kestrane").string(), {}, noBin, dir.path()).out, "nested\n");

  // KESTRANE_BIN still chooses; a package without its binary falls back to the build.
  EXPECT_EQ(launch((root / "bin/kestrane").string(), {}, {"KESTRANE_BIN=" + (root / "build/release/kestrane").string()},
                   dir.path())
                .out,
            "release\n");
  // The package.json files stay, but with both binaries gone the launcher falls back to
  // build/release.
  fs::remove(nested / "bin/kestrane");
  fs::remove(hoisted / "bin/kestrane");
  EXPECT_EQ(launch((root / "bin/kestrane").string(), {}, noBin, dir.path()).out, "release\n");

  fs::remove(root / "build/release/kestrane");
  auto missing = launch((root / "bin/kestrane").string(), {}, noBin, dir.path());
  // With nothing left the launcher exits 127 with a message on exactly one line, listing the
  // nested package's binary first and then suggesting a reinstall.
  EXPECT_EQ(missing.exitCode, 127);
  EXPECT_EQ(std::count(missing.err.begin(), missing.err.end(), '\n'), 1) << missing.err;
  EXPECT_TRUE(missing.err.starts_with("kestrane: native binary not found (looked for " +
                                      fs::canonical(nested).string() + "/bin/kestrane, "))
      << missing.err;
  EXPECT_NE(missing.err.find("reinstall kestrane with its optional dependencies"), std::string::npos) << missing.err;
}

}  // namespace
}  // namespace kestrane::test
