/*
 * Parses the JSON pack documents into maps keyed by pack name. A regex-pack document maps each
 * name to a list of rule records. A UX document maps each name to a record holding a default
 * severity, a list of ast ids and such a rule list. Both kinds go through parse_document and
 * read_pattern_list, which reads each record with read_pattern. The read_*_packs functions feed in
 * the text embedded at build time and turn any parse error into an internal fault naming the
 * document, while the parse_* functions hand the error back.
 */
#include "core/rules/packs.hpp"

#include <optional>
#include <utility>
#include <vector>

#include "core/util/fault.hpp"
#include "core/util/json.hpp"
#include "core/util/try.hpp"

namespace kestrane::rules {

// Defined in the sources CMake generates from the JSON documents.
extern const std::string_view kPackBaseline;
extern const std::string_view kPackStack;
extern const std::string_view kPackUx;

namespace {

using util::Json;

// A document's member names may repeat (the last one wins), but a key given twice
// inside a record is an error.
std::expected<Json, std::string> parse_document(std::string_view text) {
  return util::parse_json(text, util::DuplicateKeys::RejectedBelowRoot);
}

// Every reader runs; the first error is the one reported.
class FieldErrors {
 public:
  // T is deduced from both arguments, so each reader's result type must match its field exactly,
  // for example expected<optional<string>> for an optional text.
  template <typename T>
  void take(std::expected<T, std::string> read, T& out) {
    // Once an error is held, later results are dropped and their fields keep their defaults.
    // read_pattern then returns only the error, never the half-filled record.
    if (first_) return;
    if (read) out = std::move(*read);
    else first_ = std::move(read.error());
  }
  const std::optional<std::string>& first() const { return first_; }

 private:
  std::optional<std::string> first_;
};

std::expected<Pattern, std::string> read_pattern(const Json& value) {
  if (!value.is_object()) return std::unexpected(util::invalid_type(value, "struct Pattern"));
  Pattern rule;
  FieldErrors errors;
  errors.take(util::required_string(value, "id"), rule.id);
  errors.take(util::required_string(value, "severity"), rule.severity);
  errors.take(util::required_string(value, "pattern"), rule.pattern);
  errors.take(util::required_string(value, "resolution"), rule.resolution);
  errors.take(util::optional_string(value, "title"), rule.title);
  errors.take(util::optional_string(value, "description"), rule.description);
  errors.take(util::optional_string(value, "category"), rule.category);
  errors.take(util::optional_string(value, "flags"), rule.flags);
  errors.take(util::optional_string(value, "canary"), rule.canary);
  errors.take(util::optional_string_list(value, "negativeCanary"), rule.negativeCanary);
  errors.take(util::optional_string_list(value, "includeGlobs"), rule.includeGlobs);
  errors.take(util::optional_string_list(value, "excludeGlobs"), rule.excludeGlobs);
  errors.take(util::optional_u32(value, "minFiles"), rule.minFiles);
  if (errors.first()) return std::unexpected(*errors.first());
  return rule;
}

std::expected<std::vector<Pattern>, std::string> read_pattern_list(const Json& value) {
  if (!value.is_array()) return std::unexpected(util::invalid_type(value, "a sequence"));
  std::vector<Pattern> out;
  out.reserve(value.size());
  for (const auto& item : value) {
    // A failing record ends the whole list read with its error, and the records read before it are
    // discarded.
    KESTRANE_TRY_AS(rule, read_pattern(item));
    out.push_back(std::move(*rule));
  }
  return out;
}

std::expected<UxPack, std::string> read_ux_pack(const Json& value) {
  if (!value.is_object()) return std::unexpected(util::invalid_type(value, "struct UxPack"));
  UxPack pack;
  KESTRANE_TRY_AS(severity, util::required_string(value, "defaultSeverity"));
  pack.defaultSeverity = std::move(*severity);

  auto ast_ids = value.find("astIds");
  // Unlike the optional pattern fields, astIds and regex must be present. regex may still be an
  // empty array, which gives no rules.
  if (ast_ids == value.end()) return std::unexpected("missing field `astIds`");
  KESTRANE_TRY_AS(ids, util::string_list(*ast_ids));
  pack.astIds = std::move(*ids);

  auto regex = value.find("regex");
  if (regex == value.end()) return std::unexpected("missing field `regex`");
  KESTRANE_TRY_AS(rules, read_pattern_list(*regex));
  pack.regex = std::move(*rules);
  return pack;
}

template <typename Map>
Map read_or_fault(std::string_view name, std::expected<Map, std::string> parsed) {
  // The message is the document's file name, a colon and the parser's error, for example "ux.json:
  // missing field `astIds`".
  if (!parsed) util::internal_fault(std::string(name) + ": " + parsed.error());
  return std::move(*parsed);
}

}  // namespace

std::expected<PackMap, std::string> parse_pack_document(std::string_view text) {
  KESTRANE_TRY_AS(document, parse_document(text));
  if (!document->is_object()) return std::unexpected(util::invalid_type(*document, "a map"));
  PackMap packs;
  for (const auto& [name, value] : document->items()) {
    KESTRANE_TRY_AS(rules, read_pattern_list(value));
    // Each top-level member becomes one pack; an invalid list anywhere fails the whole document.
    packs[name] = std::move(*rules);
  }
  return packs;
}

std::expected<UxMap, std::string> parse_ux_document(std::string_view text) {
  KESTRANE_TRY_AS(document, parse_document(text));
  if (!document->is_object()) return std::unexpected(util::invalid_type(*document, "a map"));
  UxMap packs;
  for (const auto& [name, value] : document->items()) {
    KESTRANE_TRY_AS(pack, read_ux_pack(value));
    packs[name] = std::move(*pack);
  }
  return packs;
}

// Every call parses and checks the embedded text again; nothing is cached between calls.
PackMap read_baseline_packs() { return read_or_fault("baseline.json", parse_pack_document(kPackBaseline)); }
PackMap read_stack_packs() { return read_or_fault("stack.json", parse_pack_document(kPackStack)); }
UxMap read_ux_packs() { return read_or_fault("ux.json", parse_ux_document(kPackUx)); }

}  // namespace kestrane::rules
