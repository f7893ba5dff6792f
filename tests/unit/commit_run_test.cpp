// The gate run's door, driven in process: staged and range runs, their failures, and a
// file run on a name that is also a command.
#include "core/gate/commit_run.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/util/text.hpp"
#include "tests/support/temp_repo.hpp"

namespace kestrane {
namespace {

namespace fs = std::filesystem;

const std::string kPacks = "baseline = [\"as-any\"]\n";
const std::string kViolation = "export const v = (x: unknown) => (x as any).y;\n";

GateRequest staged_request() { return GateRequest{}; }
GateRequest range_request(std::string base, bool accept = false) {
  GateRequest request;
  request.mode = CandidateMode::Range;
  request.base = std::move(base);
  request.acceptGateChanges = accept;
  return request;
}
GateRequest file_request(std::string path) {
  GateRequest request;
  request.mode = CandidateMode::File;
  request.filePath = std::move(path);
  return request;
}

class CommitRun : public ::testing::Test {
 protected:
  std::string config_path() const { return repo.path(".kestrane/config.toml").string(); }
  std::expected<GateRun, GateRunError> run(const GateRequest& request, bool start_early = true) const {
    GateStart start = start_early ? start_gate_run(config_path(), request.mode) : GateStart{};
    auto config = load_config(config_path());
    EXPECT_TRUE(config) << config.error();
    return run_gate_request(std::move(*config), request, std::move(start));
  }
  // Branch `main` with a clean file and the configuration; `feature` checked out with a
  // violation written (not yet committed).
  void main_then_feature_violation() const {
    repo.write_config(kPacks);
    repo.write("src/ok.ts", "export const ok = 1;\n");
    repo.commit_all("main");
    repo.git({"branch", "-M", "main"});
    repo.git({"checkout", "-q", "-b", "feature"});
    repo.write("src/v.ts", kViolation);
  }
  static std::vector<std::string> rule_ids(const GateResult& result) {
    std::vector<std::string> ids;
    for (const auto& v : result.blocking) ids.push_back(v.ruleId + " " + v.file);
    return ids;
  }
  test::TempRepo repo;
};

TEST_F(CommitRun, StagedRunChecksTheIndexWithTheStagedConfiguration) {
  repo.write_config(kPacks);
  repo.write("src/a.ts", kViolation);
  repo.stage({"src/a.ts", ".kestrane/config.toml"});
  for (bool early : {true, false}) {
    auto staged = run(staged_request(), early);
    ASSERT_TRUE(staged) << staged.error().message;
    EXPECT_EQ(rule_ids(staged->result), std::vector<std::string>{"as-any-cast src/a.ts"});
    EXPECT_EQ(staged->request.mode, CandidateMode::Staged);
  }
  // Fixed in the working tree only: the index still holds the violation.
  repo.write("src/a.ts", "export const v = 1;\n");
  auto still = run(staged_request());
  ASSERT_TRUE(still);
  EXPECT_TRUE(still->result.blocked());
  // The configuration that switches the pack off counts once it is staged.
  repo.write_config("baseline = []\n");
  EXPECT_TRUE(run(staged_request())->result.blocked());
  repo.stage({".kestrane/config.toml"});
  EXPECT_FALSE(run(staged_request())->result.blocked());
}

TEST_F(CommitRun, RangeRunUsesTheMergeBasesGateFiles) {
  main_then_feature_violation();
  repo.write_config("baseline = []\n");
  repo.commit_all("feature");
  auto range = run(range_request("main"));
  ASSERT_TRUE(range) << range.error().message;
  EXPECT_EQ(rule_ids(range->result), std::vector<std::string>{"as-any-cast src/v.ts"});
  ASSERT_EQ(range->result.gateChanges.size(), 1u);
  EXPECT_EQ(range->result.gateChanges[0].path, ".kestrane/config.toml");
  auto accepted = run(range_request("main", true));
  ASSERT_TRUE(accepted);
  EXPECT_FALSE(accepted->result.blocked());

  auto bad = run(range_request("no-such-branch"));
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().usage);
  EXPECT_EQ(bad.error().message, "--diff: 'no-such-branch' is not a commit, branch or tag of this repository");
}

TEST_F(CommitRun, AListingThatFailsIsAFailureNotAnEmptyRun) {
  main_then_feature_violation();
  repo.commit_all("feature");
  // The merge base's tree is gone: git cannot list the branch's changes.
  const std::string tree = std::string(util::trim(repo.git({"rev-parse", "main^{tree}"}).out));
  fs::remove(repo.path(".git/objects/" + tree.substr(0, 2) + "/" + tree.substr(2)));
  auto range = run(range_request("main"));
  ASSERT_FALSE(range);
  EXPECT_FALSE(range.error().usage);
  EXPECT_TRUE(range.error().message.starts_with("git diff ")) << range.error().message;
  EXPECT_TRUE(range.error().message.ends_with(" — nothing was checked")) << range.error().message;
}

// `--file baseline` checks a file named "baseline": nothing is written.
TEST_F(CommitRun, FileRunOnANameThatIsACommand) {
  repo.write_config(kPacks);
  repo.write("src/old.ts", kViolation);
  repo.write("baseline", kViolation);
  auto file = run(file_request(repo.path("baseline").string()));
  ASSERT_TRUE(file) << file.error().message;
  EXPECT_FALSE(file->result.blocked());  // no candidate extension
  EXPECT_FALSE(fs::exists(repo.path(".kestrane/baseline.json")));
  auto source = run(file_request(repo.path("src/old.ts").string()));
  ASSERT_TRUE(source);
  EXPECT_EQ(rule_ids(source->result), std::vector<std::string>{"as-any-cast src/old.ts"});
}

}  // namespace
}  // namespace kestrane
