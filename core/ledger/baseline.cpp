/*
 * Reads, validates and writes the ratchet baseline. Loading tries the one-pass layout reader first
 * and falls back to the general JSON parser, which takes entries as objects or as [ruleId, file]
 * pairs; any bad entry makes the whole result Malformed. with_counts then turns the absent counts
 * of a current-version file into 1, while older files keep 0. Writing goes the other way:
 * violations fold into one entry per line hash, rendered in a fixed member order and written
 * atomically.
 */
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

std::expected<std::size_t, std::string> read_count(const Json& object) {
  auto member = object.find("count");
  if (member == object.end()) return 0;
  // Only an unsigned integer in 1..kMaxBaselineCount passes; 0, fractions and strings are errors,
  // so an explicit "count": 0 voids the baseline while an absent count reads as 0.
  if (member->is_number_unsigned() && member->get<std::uint64_t>() >= 1 &&
      member->get<std::uint64_t>() <= kMaxBaselineCount)
    return static_cast<std::size_t>(member->get<std::uint64_t>());
  return std::unexpected("invalid count " + util::dump_compact(*member) + ", expected a positive integer");
}

std::expected<BaselineEntry, std::string> read_entry(const Json& value) {
  if (value.is_object()) {
    KESTRANE_TRY_AS(rule_id, util::required_string(value, "ruleId"));
    KESTRANE_TRY_AS(file, util::required_string(value, "file"));
    KESTRANE_TRY_AS(count, read_count(value));
    return BaselineEntry{std::move(*rule_id), std::move(*file), *count};
  }
  if (value.is_array()) {
    if (value.size() != 2)
      return std::unexpected("invalid length " + std::to_string(value.size()) + ", expected an array of two strings");
    KESTRANE_TRY_AS(fields, util::string_list(value));
    // The pair form never carries a count, so it always reads as 0.
    return BaselineEntry{std::move((*fields)[0]), std::move((*fields)[1]), 0};
  }
  return std::unexpected(util::invalid_type(value, "an object with ruleId and file"));
}

std::expected<BaselineText, std::string> read_baseline(const std::string& text, bool layout_first) {
  if (!util::is_valid_utf8(text)) return std::unexpected("stream did not contain valid UTF-8");
  // The layout reader returns nullopt for whatever it does not handle, valid or not; only then
  // does the general parser run and word any error.
  if (layout_first)
    if (auto read = read_baseline_layout(text)) return std::move(*read);
  KESTRANE_TRY_AS(doc, util::parse_json(text));
  if (!doc->is_object()) return std::unexpected("\"entries\" is not an object");
  auto members = doc->find("entries");
  if (members == doc->end() || !members->is_object()) return std::unexpected("\"entries\" is not an object");

  BaselineText read;
  auto version = doc->find("version");
  // A version that is missing or not an unsigned integer stays 0, so the file is treated as
  // predating counts.
  if (version != doc->end() && version->is_number_unsigned()) read.version = version->get<std::uint64_t>();
  for (const auto& [hash, value] : members->items()) {
    // The first bad entry returns its error and discards everything read so far.
    KESTRANE_TRY_AS(entry, read_entry(value));
    read.entries.emplace(hash, std::move(*entry));
  }
  return read;
}

// An entry without "count" stands for one violation in a counted file; in an older file
// it keeps 0 ("as many as there are now").
BaselineEntries with_counts(BaselineText read) {
  // Example: a version 2 entry without "count" gets 1; the same entry in a version 1 file keeps 0,
  // the ratchet's "uncounted".
  if (read.version >= kBaselineVersion)
    for (auto& [hash, entry] : read.entries)
      if (entry.count == 0) entry.count = 1;
  return std::move(read.entries);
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
  return Baseline{with_counts(std::move(*entries)), BaselineStatus::Loaded, {}};
}

std::string render_baseline(const BaselineEntries& entries, const std::string& generated) {
  // Written by hand rather than through the JSON writer: the member order is fixed
  // ("version", "generated", "entries"; "ruleId", "file", "count"), not alphabetical.
  std::string out = "{\n  \"version\": " + std::to_string(kBaselineVersion) +
                    ",\n  \"generated\": " + quoted(generated) + ",\n  \"entries\": ";
  if (entries.empty()) {
    // An empty map is written as {} on the line of its key.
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
    out += "      \"file\": " + quoted(entry.file);
    // Counts of 0 and 1 are both left out and read back as 1 in a version 2 file; a count of 3 is
    // written as "count": 3.
    if (entry.count > 1) out += ",\n      \"count\": " + std::to_string(entry.count);
    out += "\n";
    out += "    }";
  }
  out += "\n  }\n}\n";
  return out;
}

BaselineEntries baseline_entries(const std::vector<Violation>& violations) {
  BaselineEntries entries;
  for (const auto& violation : violations) {
    // A new hash starts at 0 and the increment below makes it 1; three violations with one hash
    // end at 3.
    auto entry = entries.try_emplace(line_hash(violation), BaselineEntry{violation.ruleId, violation.file, 0}).first;
    // A later violation with an equal hash replaces the fields; its hash made them equal.
    entry->second.ruleId = violation.ruleId;
    entry->second.file = violation.file;
    ++entry->second.count;
  }
  return entries;
}

std::expected<std::size_t, std::string> write_baseline(const std::string& path,
                                                       const std::vector<Violation>& violations,
                                                       const std::string& generated) {
  return write_baseline_entries(path, baseline_entries(violations), generated);
}

std::expected<std::size_t, std::string> write_baseline_entries(const std::string& path, const BaselineEntries& entries,
                                                               const std::string& generated) {
  // Atomic, so an interrupted write never leaves a truncated baseline behind.
  KESTRANE_TRY_AS(written, util::write_file_atomic(path, render_baseline(entries, generated)));
  // The result is the number of entries, not bytes: violations that share a hash count once.
  return entries.size();
}

}  // namespace kestrane::ledger
