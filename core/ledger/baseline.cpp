#include "core/ledger/baseline.hpp"

#include "core/ledger/baseline_layout.hpp"
#include "core/ledger/line_hash.hpp"
#include "core/util/fs.hpp"
#include "core/util/json.hpp"
#include "core/util/text.hpp"
#include "core/util/try.hpp"

namespace kestrane::ledger {
namespace {

using util::Json;

std::expected<BaselineEntry, std::string> read_entry(const Json& value) {
  if (value.is_object()) {
    KESTRANE_TRY_AS(rule_id, util::required_string(value, "ruleId"));
    KESTRANE_TRY_AS(file, util::required_string(value, "file"));
    return BaselineEntry{std::move(*rule_id), std::move(*file)};
  }
  if (value.is_array()) {
    if (value.size() != 2)
      return std::unexpected("invalid length " + std::to_string(value.size()) + ", expected an array of two strings");
    KESTRANE_TRY_AS(fields, util::string_list(value));
    return BaselineEntry{std::move((*fields)[0]), std::move((*fields)[1])};
  }
  return std::unexpected(util::invalid_type(value, "an object with ruleId and file"));
}

std::expected<BaselineEntries, std::string> read_baseline(const std::string& text, bool layout_first) {
  if (!util::is_valid_utf8(text)) return std::unexpected("stream did not contain valid UTF-8");
  if (layout_first)
    if (auto entries = read_baseline_layout(text)) return std::move(*entries);
  KESTRANE_TRY_AS(doc, util::parse_json(text));
  if (!doc->is_object()) return std::unexpected("\"entries\" is not an object");
  auto members = doc->find("entries");
  if (members == doc->end() || !members->is_object()) return std::unexpected("\"entries\" is not an object");

  BaselineEntries entries;
  for (const auto& [hash, value] : members->items()) {
    KESTRANE_TRY_AS(entry, read_entry(value));
    entries.emplace(hash, std::move(*entry));
  }
  return entries;
}

// Standard JSON escapes; non-ASCII stays UTF-8 (invalid bytes become U+FFFD).
std::string quoted(const std::string& text) { return util::dump_compact(Json(text)); }

}  // namespace

Baseline load_baseline(const std::string& path) {
  if (!util::entry_exists(path)) return Baseline{{}, BaselineStatus::Missing, {}};
  auto text = util::read_file(path);
  if (!text) return Baseline{{}, BaselineStatus::Malformed, text.error()};
  return parse_baseline(*text);
}

Baseline parse_baseline(const std::string& text, BaselineReader reader) {
  auto entries = read_baseline(text, reader == BaselineReader::LayoutFirst);
  // One bad entry voids the whole baseline: everything counts as new.
  if (!entries) return Baseline{{}, BaselineStatus::Malformed, entries.error()};
  return Baseline{std::move(*entries), BaselineStatus::Loaded, {}};
}

std::string render_baseline(const BaselineEntries& entries, const std::string& generated) {
  // Written by hand rather than through the JSON writer: the member order is fixed
  // ("version", "generated", "entries"; "ruleId" before "file"), not alphabetical.
  std::string out = "{\n  \"version\": 1,\n  \"generated\": " + quoted(generated) + ",\n  \"entries\": ";
  if (entries.empty()) {
    out += "{}\n}\n";
    return out;
  }
  out += "{\n";
  bool first = true;
  for (const auto& [hash, entry] : entries) {  // std::map: byte order of the hash
    if (!first) out += ",\n";
    first = false;
    out += "    " + quoted(hash) + ": {\n";
    out += "      \"ruleId\": " + quoted(entry.ruleId) + ",\n";
    out += "      \"file\": " + quoted(entry.file) + "\n";
    out += "    }";
  }
  out += "\n  }\n}\n";
  return out;
}

std::expected<std::size_t, std::string> write_baseline(const std::string& path,
                                                       const std::vector<Violation>& violations,
                                                       const std::string& generated) {
  BaselineEntries entries;
  for (const auto& violation : violations)
    entries.insert_or_assign(line_hash(violation), BaselineEntry{violation.ruleId, violation.file});
  return write_baseline_entries(path, entries, generated);
}

std::expected<std::size_t, std::string> write_baseline_entries(const std::string& path, const BaselineEntries& entries,
                                                               const std::string& generated) {
  // Atomic, so an interrupted write never leaves a truncated baseline behind.
  KESTRANE_TRY_AS(written, util::write_file_atomic(path, render_baseline(entries, generated)));
  return entries.size();
}

}  // namespace kestrane::ledger
