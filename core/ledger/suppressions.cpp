/*
 * Loads the human-edited list of exceptions and tests violations against it. Entries are objects
 * with id, file and lineHash, or three-string arrays. Duplicate JSON keys, invalid UTF-8 or any
 * bad entry void the whole list and leave a problem message for suppressions_warning. A violation
 * is suppressed only when one entry matches its rule, its file and the SHA-1 of its trimmed line.
 */
#include "core/ledger/suppressions.hpp"

#include <expected>

#include "core/ledger/line_hash.hpp"
#include "core/util/fs.hpp"
#include "core/util/json.hpp"
#include "core/util/text.hpp"
#include "core/util/try.hpp"

namespace kestrane::ledger {
namespace {

using util::Json;

std::expected<SuppressionEntry, std::string> read_entry(const Json& value) {
  if (value.is_object()) {
    KESTRANE_TRY_AS(id, util::required_string(value, "id"));
    KESTRANE_TRY_AS(file, util::required_string(value, "file"));
    KESTRANE_TRY_AS(line_hash, util::required_string(value, "lineHash"));
    return SuppressionEntry{std::move(*id), std::move(*file), std::move(*line_hash)};
  }
  if (value.is_array()) {
    if (value.size() != 3)
      return std::unexpected("invalid length " + std::to_string(value.size()) + ", expected an array of three strings");
    KESTRANE_TRY_AS(fields, util::string_list(value));
    // Array order is id, file, lineHash.
    return SuppressionEntry{std::move((*fields)[0]), std::move((*fields)[1]), std::move((*fields)[2])};
  }
  return std::unexpected(util::invalid_type(value, "an object with id, file and lineHash"));
}

std::expected<std::vector<SuppressionEntry>, std::string> read_suppressions(const std::string& text) {
  if (!util::is_valid_utf8(text)) return std::unexpected("stream did not contain valid UTF-8");
  // People edit this file; a key given twice is ambiguous, so it is refused.
  KESTRANE_TRY_AS(doc, util::parse_json(text, util::DuplicateKeys::Rejected));
  // A document that is not an object gets the same message as a missing or non-array "entries".
  if (!doc->is_object()) return std::unexpected("\"entries\" is not an array");
  auto list = doc->find("entries");
  if (list == doc->end() || !list->is_array()) return std::unexpected("\"entries\" is not an array");

  std::vector<SuppressionEntry> entries;
  entries.reserve(list->size());
  for (const auto& value : *list) {
    KESTRANE_TRY_AS(entry, read_entry(value));
    entries.push_back(std::move(*entry));
  }
  return entries;
}

}  // namespace

Suppressions load_suppressions(const std::string& path) {
  // An empty path or an absent file gives no entries and no problem; only a failed read or bad
  // content sets one.
  if (path.empty() || !util::entry_exists(path)) return {};
  auto text = util::read_file(path);
  if (!text) return Suppressions{{}, text.error()};
  return parse_suppressions(*text);
}

Suppressions parse_suppressions(const std::string& text) {
  auto entries = read_suppressions(text);
  // Fail closed: one bad entry voids the whole list.
  if (!entries) return Suppressions{{}, entries.error()};
  return Suppressions{std::move(*entries), std::nullopt};
}

bool is_suppressed(const Violation& violation, const std::vector<SuppressionEntry>& entries) {
  // Skips hashing when there is nothing to match.
  if (entries.empty()) return false;
  // Hashed once, then compared to every entry in turn; the rule, the file and the hash must all
  // match exactly.
  const std::string hash = suppression_hash(violation.lineText);
  for (const auto& entry : entries)
    if (entry.id == violation.ruleId && entry.file == violation.file && entry.lineHash == hash) return true;
  return false;
}

std::string suppressions_warning(const std::string& problem) {
  return "suppressions.json malformed (" + problem + ") — treating as EMPTY";
}

}  // namespace kestrane::ledger
