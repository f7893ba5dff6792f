#include "core/stats/record.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include <unistd.h>

#include "core/git/run.hpp"
#include "core/ledger/line_hash.hpp"
#include "core/stats/row_reader.hpp"
#include "core/util/fs.hpp"
#include "core/util/hash.hpp"
#include "core/util/json.hpp"
#include "core/util/paths.hpp"
#include "core/util/text.hpp"
#include "core/util/time.hpp"

namespace kestrane::stats {
namespace fs = std::filesystem;
namespace {

constexpr std::int64_t kSessionLifetimeMs = 8LL * 60 * 60 * 1000;

ModelInfo unknown_model() { return {"unknown", std::nullopt}; }

// The session file's three optional string fields; another type makes it unusable.
std::optional<util::Json> read_session_file(const fs::path& path) {
  auto text = util::read_text_file(path);
  if (!text) return std::nullopt;
  auto value = util::parse_json(*text);
  if (!value || !value->is_object()) return std::nullopt;
  for (const char* key : {"model", "sessionId", "startedAt"}) {
    auto it = value->find(key);
    if (it != value->end() && !it->is_null() && !it->is_string()) return std::nullopt;
  }
  return std::move(*value);
}

std::optional<std::string> string_member(const util::Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

std::string session_key(const std::string& root) {
  std::error_code ec;
  fs::path canonical = fs::canonical(fs::path(root), ec);
  std::string text = ec ? root : util::path_text(canonical);
  return util::sha256_hex(text).substr(0, 16);
}

ModelInfo resolve_model(const std::string& root, const std::string& home, std::int64_t now_ms) {
  const char* env = std::getenv("KESTRANE_MODEL");
  if (env != nullptr && *env != '\0' && util::is_valid_utf8(env)) return {env, std::nullopt};

  fs::path path = fs::path(home) / ".kestrane" / "sessions" / (session_key(root) + ".json");
  auto session = read_session_file(path);
  if (!session) return unknown_model();
  if (auto started = string_member(*session, "startedAt")) {
    std::string_view trimmed = util::trim(*started);
    if (util::count_code_points(trimmed) >= 19) {
      auto moment = util::parse_lenient_timestamp(trimmed);
      if (moment && now_ms - *moment > kSessionLifetimeMs) return unknown_model();
    }
  }
  ModelInfo info;
  auto model = string_member(*session, "model");
  info.model = model && !model->empty() ? *model : "unknown";
  info.sessionId = string_member(*session, "sessionId");
  return info;
}

namespace {

std::string quoted(const std::string& text) { return util::dump_compact(util::Json(text)); }

}  // namespace

const std::string& IncidentWriter::Field::of(const std::string& text) {
  if (!set || text != raw) {
    raw = text;
    quoted = stats::quoted(text);
    set = true;
  }
  return quoted;
}

IncidentWriter::IncidentWriter(const IncidentRun& run)
    : model_(quoted(run.model)),
      project_(quoted(run.project)),
      project_path_(quoted(run.projectPath)),
      session_(run.sessionId ? quoted(*run.sessionId) : std::string("null")),
      ts_(quoted(run.ts)),
      attempt_(quoted(run.attempt)),
      author_(run.author ? quoted(*run.author) : std::string("null")) {}

const std::string& IncidentWriter::line(const Violation& v) {
  // The record's keys in the writer's (sorted) order.
  line_.assign("{\"attempt\":");
  line_ += attempt_;
  line_ += ",\"author\":";
  line_ += author_;
  line_ += ",\"category\":";
  line_ += category_.of(v.category);
  line_ += ",\"engine\":";
  line_ += engine_.of(v.engine);
  line_ += ",\"file\":";
  line_ += file_.of(v.file);
  line_ += ",\"line\":";
  line_ += std::to_string(v.line);
  line_ += ",\"lineHash\":\"";
  line_ += ledger::line_hash(v);
  line_ += "\",\"mode\":\"staged\",\"model\":";
  line_ += model_;
  line_ += ",\"project\":";
  line_ += project_;
  line_ += ",\"projectPath\":";
  line_ += project_path_;
  line_ += ",\"ruleId\":";
  line_ += rule_.of(v.ruleId);
  line_ += ",\"sessionId\":";
  line_ += session_;
  line_ += ",\"severity\":";
  line_ += severity_.of(v.severity);
  line_ += ",\"textHash\":\"";
  line_ += ledger::suppression_hash(v.lineText);
  line_ += "\",\"ts\":";
  line_ += ts_;
  line_ += "}\n";
  return line_;
}

namespace {

// Where a repository's unfinished streak of blocked attempts is remembered (in HOME: the
// repository is not written for it).
fs::path streak_marker(const Config& config, const std::string& home) {
  return fs::path(home) / ".kestrane" / "streaks" / session_key(config.root);
}

IncidentRun incident_run(const Config& config, const std::string& home) {
  const std::int64_t now = util::now_ms();
  ModelInfo model = resolve_model(config.root, home, now);
  IncidentRun run{model.model, model.sessionId, util::last_component(fs::path(config.root)).value_or("unknown"),
                  config.root, util::format_timestamp(now)};
  run.attempt = util::sha256_hex(run.ts + "|" + config.root + "|" + std::to_string(::getpid())).substr(0, 16);
  if (auto email = git::single_line(config.root, {"config", "user.email"}); email && !email->empty())
    run.author = *email;
  return run;
}

}  // namespace

std::vector<std::string> record_clean_commit(const Config& config, const std::string& home) {
  const fs::path marker = streak_marker(config, home);
  if (!util::entry_exists(marker.string())) return {};
  std::error_code ec;
  fs::remove(marker, ec);
  const IncidentRun run = incident_run(config, home);
  auto quoted_or_null = [](const std::optional<std::string>& text) { return text ? quoted(*text) : "null"; };
  const std::string line = "{\"attempt\":" + quoted(run.attempt) + ",\"author\":" + quoted_or_null(run.author) +
                           ",\"kind\":\"clean\",\"mode\":\"staged\",\"model\":" + quoted(run.model) +
                           ",\"project\":" + quoted(run.project) + ",\"projectPath\":" + quoted(run.projectPath) +
                           ",\"sessionId\":" + quoted_or_null(run.sessionId) + ",\"ts\":" + quoted(run.ts) + "}\n";
  std::vector<std::string> warnings;
  auto global = util::Appender::open(fs::path(home) / ".kestrane" / "stats.jsonl");
  if (!global || !global->append(line)) return warnings;
  auto project_log = util::confine(config.root, fs::path(config.configDir) / "stats.jsonl");
  if (!project_log) {
    warnings.push_back("project incident log not written — " + project_log.error());
    return warnings;
  }
  if (auto project = util::Appender::open(*project_log)) project->append(line);
  return warnings;
}

std::vector<std::string> record_incidents(const std::vector<Violation>& violations, const Config& config,
                                          const std::string& home) {
  if (violations.empty()) return {};
  // The global log lives in HOME and follows links (dotfile managers rely on them); the
  // project log comes with the repository, which may be a stranger's.
  const fs::path global_log = fs::path(home) / ".kestrane" / "stats.jsonl";
  auto project_log = util::confine(config.root, fs::path(config.configDir) / "stats.jsonl");
  std::vector<std::string> warnings;
  if (!project_log) warnings.push_back("project incident log not written — " + project_log.error());
  const IncidentRun run = incident_run(config, home);

  // Each log is opened once for the run (a blocked run can hold a great many lines); the
  // order of the appends is the same: global, then project, line by line, stopping at
  // the first failure.
  // A failure ends the recording with one warning line; the gate's status never changes.
  const auto failed = [&](const std::string& why) {
    warnings.push_back("incident log not written — " + why);
    return warnings;
  };
  auto global = util::Appender::open(global_log);
  if (!global) return failed(global.error());
  // The streak this attempt belongs to ends at the next commit attempt that passes.
  if (auto marker = streak_marker(config, home); !util::entry_exists(marker.string())) {
    std::error_code ec;
    fs::create_directories(marker.parent_path(), ec);
    if (!ec) (void)util::write_file_atomic(marker.string(), run.ts + "\n");
  }
  std::optional<util::Appender> project_appender;
  IncidentWriter writer(run);
  for (const auto& v : violations) {
    const std::string& line = writer.line(v);
    if (auto appended = global->append(line); !appended) return failed(appended.error());
    if (project_log) {
      if (!project_appender) {
        auto opened = util::Appender::open(*project_log);
        if (!opened) return failed(opened.error());
        project_appender.emplace(std::move(*opened));
      }
      if (auto appended = project_appender->append(line); !appended) return failed(appended.error());
    }
  }
  return warnings;
}

std::vector<Row> read_rows(const std::string& path) {
  // The log is streamed in blocks: it only grows, and holding it whole beside its rows
  // doubled the memory (and the time) of large dashboards. Lines are complete between
  // "\n"s; the tail of a block waits in `partial` for the rest of its line.
  constexpr std::size_t kBlockBytes = 1 << 20;
  std::vector<Row> rows;
  // The recorder's lines are rarely under 128 bytes: reserving by the file size spares
  // the copies of a growing vector. Only the rows actually filled touch memory.
  std::error_code size_error;
  const std::uintmax_t bytes = std::filesystem::file_size(path, size_error);
  if (!size_error) rows.reserve(static_cast<std::size_t>(std::min<std::uintmax_t>(bytes / 128, 1u << 22)));
  std::string partial;
  auto take_line = [&](std::string_view line) {
    // A line cut inside a character (a full disk in an older version) costs that line
    // alone, not the log.
    if (!util::is_valid_utf8(line)) return;
    if (line.ends_with('\r')) line.remove_suffix(1);
    std::string_view piece = util::trim(line);
    if (piece.empty()) return;
    if (auto row = parse_row(piece)) rows.push_back(std::move(*row));
  };
  auto read = util::read_file_blocks(path, kBlockBytes, [&](std::string_view block) {
    std::size_t start = 0;
    for (std::size_t nl = block.find('\n'); nl != std::string_view::npos; nl = block.find('\n', start)) {
      if (partial.empty()) {
        take_line(block.substr(start, nl - start));
      } else {
        partial.append(block.substr(start, nl - start));
        take_line(partial);
        partial.clear();
      }
      start = nl + 1;
    }
    partial.append(block.substr(start));
  });
  if (!read) return {};
  if (!partial.empty()) take_line(partial);
  return rows;
}

}  // namespace kestrane::stats
