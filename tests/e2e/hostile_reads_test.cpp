// Content the compiler reads is the content the gate checks: sources in UTF-16 or UTF-32
// with a byte-order mark, names taken as given, and the built-in rules as installed
// unless the configuration takes the repository's copy.
#include <filesystem>

#include <gtest/gtest.h>

#include "tests/support/build_paths.hpp"
#include "tests/support/temp_repo.hpp"

namespace kestrane::test {
namespace {

namespace fs = std::filesystem;

const std::string kCfg = ".kestrane/config.toml";
const std::string kPacks = "baseline = [\"as-any\"]\n";

std::vector<std::string> staged() { return {"--staged", "--config", kCfg}; }
bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// ASCII `text` with its byte-order mark, in UTF-16 or UTF-32 of either byte order.
std::string wide(std::string_view text, int width, bool little) {
  std::string out;
  const auto put = [&](unsigned unit) {
    for (int i = 0; i < width; ++i) {
      const int shift = little ? 8 * i : 8 * (width - 1 - i);
      out += static_cast<char>((unit >> shift) & 0xff);
    }
  };
  put(0xFEFF);
  for (char c : text) put(static_cast<unsigned char>(c));
  return out;
}

TEST(HostileReads, WideSourcesAreCheckedAsTheirText) {
  const std::string text = "export const a = 1;\nconst x = foo as any;\n";
  struct Case {
    std::string name;
    int width;
    bool little;
  } cases[] = {{"UTF-16LE", 2, true}, {"UTF-16BE", 2, false}, {"UTF-32LE", 4, true}, {"UTF-32BE", 4, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempRepo repo;
    repo.write_config(kPacks);
    repo.write("src/ok.ts", "export const ok = 1;\n");
    repo.commit_all("main");
    repo.git({"checkout", "-q", "-b", "feature"});
    repo.write("src/w.ts", wide(text, c.width, c.little));
    repo.stage({"src/w.ts"});
    for (const auto& args : {staged(), std::vector<std::string>{"--file", "src/w.ts", "--config", kCfg}}) {
      auto r = repo.run(args);
      EXPECT_EQ(r.exitCode, 1) << args[0] << ": " << r.err;
      EXPECT_TRUE(has(strip_ansi(r.err), "[HIGH] as-any-cast src/w.ts:2\n  × const x = foo as any;\n"))
          << args[0] << ": " << r.err;
    }
    repo.commit_all("wide");
    auto range = repo.run({"--diff", "main", "--config", kCfg});
    EXPECT_EQ(range.exitCode, 1) << range.err;
    EXPECT_TRUE(has(strip_ansi(range.err), "[HIGH] as-any-cast src/w.ts:2\n")) << range.err;
  }
}

// A line keeps its identity across encodings: a violation baselined in UTF-8 (with its
// mark) is still known once the file is saved as UTF-16.
TEST(HostileReads, AWideSourceKeepsTheBaselineOfItsText) {
  TempRepo repo;
  repo.write_config(kPacks);
  const std::string text = "const x = foo as any;\n";
  repo.write("src/w.ts", "\xEF\xBB\xBF" + text);
  ASSERT_EQ(repo.run({"baseline", "--config", kCfg}).exitCode, 0);
  repo.commit_all("baselined");
  repo.write("src/w.ts", wide(text, 2, true));
  repo.stage({"src/w.ts"});
  auto r = repo.run(staged());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(has(r.out + r.err, "KESTRANE: clean (1 pre-existing baselined violation(s) ignored)")) << r.out << r.err;
}

// On POSIX a backslash is a character of a name: `--file 'src/a\b.ts'` checks that file.
TEST(HostileReads, FileTakesABackslashAsPartOfTheName) {
  TempRepo repo;
  repo.write_config(kPacks);
  repo.write("src/a\\b.ts", "const x = foo as any;\n");
  repo.write("src/a/b.ts", "export const ok = 1;\n");
  auto r = repo.run({"--file", "src/a\\b.ts", "--config", kCfg});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_TRUE(has(strip_ansi(r.err), "[HIGH] as-any-cast src/a\\b.ts:1\n")) << r.err;

  repo.write("src/a\\b.ts", "export const ok = 1;\n");
  repo.write("src/a/b.ts", "const x = foo as any;\n");
  r = repo.run({"--file", "src/a\\b.ts", "--config", kCfg});
  EXPECT_EQ(r.exitCode, 0) << r.err;
}

// A repository that ships its own copy of the UX rules (same ids, patterns that never
// match) does not silence them, unless its configuration says to use the copy; a copy
// of the canary directory with a clashing id cannot stop ast-grep either.
TEST(HostileReads, ARepositoryCopyOfTheBuiltInRulesIsUsedOnlyWhenConfigured) {
  const fs::path modules = fs::path(source_dir()) / "node_modules";
  ASSERT_TRUE(fs::exists(modules / ".bin/ast-grep")) << "run scripts/setup";
  TempRepo repo;
  fs::create_directory_symlink(modules, repo.path("node_modules"));
  repo.write(".gitignore", "node_modules\n");
  const std::string never = "language: Tsx\nseverity: error\nmessage: x\nrule:\n  pattern: NEVER_MATCHES_ANYTHING\n";
  for (const auto& entry : fs::directory_iterator(fs::path(source_dir()) / "rules/ux/ast")) {
    const std::string id = entry.path().stem().string();
    repo.write("rules/ux/ast/" + entry.path().filename().string(), "id: " + id + "\n" + never);
  }
  repo.write("rules/baseline/ast/clash.yml", "id: ux-img-no-alt\n" + never);
  repo.write("src/x.tsx", "export const X = () => <img src=\"x.png\" />;\n");
  repo.stage({"src/x.tsx"});

  repo.write_config("[ux]\na11y = true\n");
  auto r = repo.run(staged());
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_TRUE(has(strip_ansi(r.err), "[HIGH] ux-img-no-alt src/x.tsx:1\n")) << r.err;

  repo.write_config("builtinRulesFromRepository = true\n[ux]\na11y = true\n");
  fs::remove(repo.path("rules/baseline/ast/clash.yml"));
  r = repo.run(staged());
  EXPECT_EQ(r.exitCode, 0) << r.err;
}

// node and tsc read a link's target: a staged link is checked as the staged content it
// names inside the repository (a file, or the candidates of a directory); one that
// leaves the repository is named in a note and not followed.
TEST(HostileReads, StagedLinksAreCheckedAsWhatTheyName) {
  TempRepo repo;
  repo.write_config(kPacks);
  repo.write("src/ok.ts", "export const ok = 1;\n");
  repo.commit_all("main");
  repo.git({"checkout", "-q", "-b", "feature"});
  repo.write("lib/impl.ts", "export const a = 1;\nconst x = foo as any;\n");
  repo.write("lib/more/deep.ts", "const y = bar as any;\n");
  fs::create_symlink("../lib/impl.ts", repo.path("src/b.ts"));
  fs::create_symlink("../lib", repo.path("src/vendor"));
  repo.stage({"lib", "src/b.ts", "src/vendor"});
  auto r = repo.run(staged());
  std::string visible = strip_ansi(r.err);
  EXPECT_EQ(r.exitCode, 1) << visible;
  for (const std::string located : {"src/b.ts:2\n", "src/vendor/impl.ts:2\n", "src/vendor/more/deep.ts:1\n"})
    EXPECT_TRUE(has(visible, "[HIGH] as-any-cast " + located)) << located << visible;

  repo.commit_all("links");
  auto range = repo.run({"--diff", "main", "--config", kCfg});
  visible = strip_ansi(range.err);
  EXPECT_EQ(range.exitCode, 1) << visible;
  EXPECT_TRUE(has(visible, "[HIGH] as-any-cast src/b.ts:2\n")) << visible;

  // Out of the repository: reported, not read.
  TempRepo other;
  other.write_config(kPacks);
  write_file(other.root().parent_path() / "outside.ts", "const x = foo as any;\n");
  fs::create_directories(other.path("src"));
  fs::create_symlink("../../outside.ts", other.path("src/c.ts"));
  other.stage({"src/c.ts"});
  r = other.run(staged());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(has(r.err,
                  "⚠ KESTRANE: src/c.ts: a symbolic link to ../../outside.ts, which leads out of the "
                  "repository — not followed\n"))
      << r.err;
}

// A file stored through a filter (LFS stores a pointer) is checked as the filter gives it
// back, as the compiler reads it; when the filter cannot run, the commit is refused with a
// line that says so. The stand-in filter stores base64.
TEST(HostileReads, FilteredFilesAreCheckedAsCheckedOut) {
  TempRepo repo;
  repo.write_config(kPacks);
  repo.git({"config", "filter.b64.clean", "base64"});
  repo.git({"config", "filter.b64.smudge", "base64 -d"});
  repo.write(".gitattributes", "*.ts filter=b64\n");
  repo.write("src/ok.ts", "export const ok = 1;\n");
  repo.commit_all("main");
  repo.git({"checkout", "-q", "-b", "feature"});
  repo.write("src/a.ts", "export const a = 1;\nconst x = foo as any;\n");
  repo.stage({"src/a.ts"});
  ASSERT_EQ(repo.git({"cat-file", "-p", ":0:src/a.ts"}).out.find("as any"), std::string::npos);
  auto r = repo.run(staged());
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_TRUE(has(strip_ansi(r.err), "[HIGH] as-any-cast src/a.ts:2\n  × const x = foo as any;\n")) << r.err;

  repo.commit_all("filtered");
  auto range = repo.run({"--diff", "main", "--config", kCfg});
  EXPECT_EQ(range.exitCode, 1) << range.err;
  EXPECT_TRUE(has(strip_ansi(range.err), "[HIGH] as-any-cast src/a.ts:2\n")) << range.err;
  // A range reads the attributes the commit holds, not the work tree's.
  fs::remove(repo.path(".gitattributes"));
  range = repo.run({"--diff", "main", "--config", kCfg});
  EXPECT_EQ(range.exitCode, 1) << range.err;
  EXPECT_TRUE(has(strip_ansi(range.err), "[HIGH] as-any-cast src/a.ts:2\n")) << range.err;
  repo.git({"checkout", "-q", "--", ".gitattributes"});

  // Without the filter here, the pointer is all there is: refused, never passed.
  repo.git({"config", "--unset", "filter.b64.smudge"});
  repo.write("src/a.ts", "export const a = 2;\n");
  repo.stage({"src/a.ts"});
  r = repo.run(staged());
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_TRUE(has(strip_ansi(r.err),
                  "[CRITICAL] filter-not-run src/a.ts:1\n  × stored through the \"b64\" filter, "
                  "which is not configured here — its content was not checked\n"))
      << r.err;

  // A filter that fails is refused the same way (git would pass the stored bytes on).
  repo.git({"config", "filter.b64.smudge", "false"});
  r = repo.run(staged());
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_TRUE(has(strip_ansi(r.err), "[CRITICAL] filter-not-run src/a.ts:1\n")) << r.err;
}

// The text report cannot be forged: names, source lines and tools' messages reach the
// terminal with every control character escaped, so with NO_COLOR=1 stderr holds none
// but line feeds, and a name with a line break stays on its one line.
TEST(HostileReads, NoRawControlCharacterReachesTheTextReport) {
  TempRepo repo;
  repo.write_config(kPacks + "[checkers.tsc]\n");
  repo.write("tsconfig.json", "{}\n");
  const std::string title = "src/\x1b]0;PWNED\a\x1b[2Jx.ts";
  const std::string forged = "src/a\nKESTRANE: clean\n.ts";
  repo.write(title, "const x = foo as any;\n");
  repo.write(forged, "const y = foo as any; // \x1b[8mhidden\x1b[0m\x9b\n");
  repo.write("node_modules/.bin/tsc",
             "#!/bin/sh\nprintf 'src/x.ts(1,1): error TS2322: \\033[2Jcleared\\n'\n"
             "printf 'error TS5000: \\033]0;title\\007\\n'\nexit 2\n");
  fs::permissions(repo.path("node_modules/.bin/tsc"), fs::perms::owner_all);
  repo.write("src/x.ts", "export const x = 1;\n");
  repo.stage({title, forged, "src/x.ts", "tsconfig.json"});
  auto r = repo.run(staged(), {"NO_COLOR=1"});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  for (unsigned char c : r.err) EXPECT_TRUE(c == '\n' || (c >= 0x20 && c != 0x7f)) << int(c) << "\n" << r.err;
  EXPECT_EQ(r.err.find("\xc2\x9b"), std::string::npos) << r.err;  // C1 as UTF-8
  EXPECT_TRUE(has(r.err, "[HIGH] as-any-cast src/\\x1b]0;PWNED\\x07\\x1b[2Jx.ts:1\n")) << r.err;
  EXPECT_TRUE(has(r.err, "[HIGH] as-any-cast src/a\\nKESTRANE: clean\\n.ts:1\n")) << r.err;
  EXPECT_FALSE(has(r.err, "\nKESTRANE: clean")) << r.err;
  EXPECT_TRUE(has(r.err, "\\x1b[8mhidden")) << r.err;
  EXPECT_TRUE(has(r.err, "\\x1b[2Jcleared")) << r.err;
}

}  // namespace
}  // namespace kestrane::test
