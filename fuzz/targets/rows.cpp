// The incident-log reader: the whole file as a log, and each line through both the flat
// scanner and the JSON reader, which must agree whenever the scanner decides.
#include "core/stats/record.hpp"
#include "core/stats/row_reader.hpp"
#include "core/util/json.hpp"
#include "core/util/text.hpp"
#include "fuzz/support.hpp"
#include "fuzz/targets.hpp"

namespace kestrane::fuzz {
namespace {

bool same(const std::optional<stats::Row>& a, const std::optional<stats::Row>& b) {
  if (a.has_value() != b.has_value()) return false;
  if (!a) return true;
  return a->ts == b->ts && a->ruleId == b->ruleId && a->project == b->project && a->model == b->model &&
         a->severity == b->severity && a->engine == b->engine && a->category == b->category && a->file == b->file &&
         a->line == b->line && a->attempt == b->attempt && a->author == b->author && a->kind == b->kind &&
         a->lineHash == b->lineHash && a->textHash == b->textHash && a->projectPath == b->projectPath;
}

}  // namespace

int rows(const std::uint8_t* data, std::size_t size) {
  const auto text = as_text(data, size);
  // The log reader fills a 1 MiB block per read, which costs more than everything else
  // under instrumentation; one input in sixteen takes that way, the rest go straight to
  // the per-line reading below, which is what it does with each line.
  if (size % 16 == 0) {
    static const std::string log = (scratch_dir() / "stats.jsonl").string();
    put_file(log, text);
    (void)stats::read_rows(log);
  }

  for (auto line : split_lines(text)) {
    if (!util::is_valid_utf8(line)) continue;
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = util::trim(line);
    (void)stats::parse_row(line);
    auto decided = stats::scan_flat_row(line);
    if (!decided) continue;
    auto value = util::parse_json(line);
    const std::optional<stats::Row> by_json = value ? stats::row_from_json(*value) : std::nullopt;
    require(same(*decided, by_json), "the flat scanner and the JSON reader disagree on a line");
  }
  return 0;
}

}  // namespace kestrane::fuzz
