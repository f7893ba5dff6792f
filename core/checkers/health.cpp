/*
 * Reads, writes and updates the checker health cache, a JSON map from checker name to failure
 * count, timestamps and last duration. parse_health_file checks the text strictly through
 * read_u32, read_optional_string and read_entry, each of which returns its first error with the
 * offending key in front. render_health_file writes the same shape by hand, so the member order
 * and number format stay fixed, and it uses format_seconds for durations. The update_health
 * overloads all end in the last one. It confines the path to the root, loads the old file, applies
 * the run's statuses, and writes only when the rendered bytes differ from what was read.
 */
#include "core/checkers/health.hpp"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <limits>

#include "core/util/fs.hpp"
#include "core/util/paths.hpp"
#include "core/util/text.hpp"
#include "core/util/time.hpp"
#include "core/util/try.hpp"

namespace kestrane::checkers {
namespace {

using util::Json;

std::expected<std::uint32_t, std::string> read_u32(const Json& value, std::string_view key) {
  // The sign test comes first, so the unsigned read only ever sees a value that is not negative.
  // For example, -1 fails the sign test and 4294967296 fails the upper bound.
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0 &&
      value.get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max())
    return static_cast<std::uint32_t>(value.get<std::uint64_t>());
  return std::unexpected(std::string(key) + ": " + util::invalid_type(value, "u32"));
}

std::expected<std::optional<std::string>, std::string> read_optional_string(const Json& object, const char* key) {
  auto it = object.find(key);
  // A missing key and an explicit null both give an empty optional, which matches the renderer
  // leaving the member out.
  if (it == object.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) return std::unexpected(std::string(key) + ": " + util::invalid_type(*it, "a string"));
  return it->get<std::string>();
}

std::expected<CheckerHealthEntry, std::string> read_entry(const Json& value) {
  if (!value.is_object()) return std::unexpected(util::invalid_type(value, "a map"));
  CheckerHealthEntry entry;
  // consecutiveFailures may be absent, and then the entry keeps 0.
  if (auto it = value.find("consecutiveFailures"); it != value.end()) {
    KESTRANE_TRY_AS(count, read_u32(*it, "consecutiveFailures"));
    entry.consecutiveFailures = *count;
  }
  // Each pair ties a key to the member it fills, so the three optional strings share one
  // read-and-fail path. The first bad one ends the read.
  for (auto [key, field] : {std::pair{"lastOk", &entry.lastOk}, std::pair{"lastFailure", &entry.lastFailure},
                            std::pair{"lastError", &entry.lastError}}) {
    KESTRANE_TRY_AS(text, read_optional_string(value, key));
    *field = std::move(*text);
  }
  // Any JSON number, whole or not, is taken as a double, and null counts as absent.
  if (auto it = value.find("lastDurationSeconds"); it != value.end() && !it->is_null()) {
    if (!it->is_number()) return std::unexpected(util::invalid_type(*it, "f64"));
    entry.lastDurationSeconds = it->get<double>();
  }
  return entry;
}

// With the replace handler, invalid UTF-8 in a name or error text becomes a replacement character
// instead of throwing during rendering.
std::string quoted(const std::string& text) { return Json(text).dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace

std::expected<HealthFile, std::string> parse_health_file(std::string_view text) {
  KESTRANE_TRY_AS(parsed, util::parse_json(text, util::DuplicateKeys::Rejected));
  const Json& root = *parsed;
  if (!root.is_object()) return std::unexpected(util::invalid_type(root, "struct HealthFile"));
  auto version = root.find("version");
  if (version == root.end()) return std::unexpected("missing field `version`");
  auto checkers = root.find("checkers");
  if (checkers == root.end()) return std::unexpected("missing field `checkers`");
  HealthFile file;
  KESTRANE_TRY_AS(number, read_u32(*version, "version"));
  file.version = *number;
  if (!checkers->is_object()) return std::unexpected(util::invalid_type(*checkers, "a map"));
  for (const auto& [name, value] : checkers->items()) {
    auto entry = read_entry(value);
    // The checker's name goes in front of the entry's error, giving for example "jscpd:
    // consecutiveFailures: ...".
    if (!entry) return std::unexpected(name + ": " + entry.error());
    file.checkers.emplace(name, std::move(*entry));
  }
  return file;
}

std::string format_seconds(double seconds) {
  if (!std::isfinite(seconds)) return "null";
  // Shortest round-trip digits, laid out as plain decimals for everyday magnitudes and
  // with an exponent otherwise ("2.0", "0.25", "1e-7", "1.5e21").
  char buf[64];
  // Scientific form always has one digit before the point, so the digits and the exponent can be
  // split at 'e'. For example, 0.25 gives "2.5e-01": the digits are "25", kk is 0, and the third
  // branch gives "0.25".
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, seconds, std::chars_format::scientific);
  if (ec != std::errc()) return "null";
  std::string sci(buf, end);
  std::string sign;
  if (sci.front() == '-') {
    sign = "-";
    sci.erase(0, 1);
  }
  std::size_t e = sci.find('e');
  std::string digits = sci.substr(0, e);
  int exponent = std::stoi(sci.substr(e + 1));
  // Removes the '.' at index 1; a single digit such as "2e+00" has no point to remove.
  if (digits.size() > 1) digits.erase(1, 1);  // drop the decimal point
  const int length = static_cast<int>(digits.size());
  const int kk = exponent + 1;  // position of the decimal point after the first digit
  std::string out;
  // All the digits sit before the point, so zeros are padded on. For example, 1200 gives
  // "1.2e+03", then digits "12" with kk 4, then "1200.0".
  if (kk >= length && kk <= 16) {
    out = digits + std::string(static_cast<std::size_t>(kk - length), '0') + ".0";
  } else if (kk > 0 && kk <= 16) {
    out = digits.substr(0, static_cast<std::size_t>(kk)) + "." + digits.substr(static_cast<std::size_t>(kk));
  } else if (kk > -5 && kk <= 0) {
    out = "0." + std::string(static_cast<std::size_t>(-kk), '0') + digits;
  } else {
    // Values too large or too small for plain form: 1.5e21 gives digits "15" with kk 22, then
    // "1.5e21".
    out = digits.substr(0, 1);
    if (length > 1) out += "." + digits.substr(1);
    out += "e" + std::to_string(kk - 1);
  }
  return sign + out;
}

std::string render_health_file(const HealthFile& file) {
  std::string out = "{\n  \"version\": " + std::to_string(file.version) + ",\n  \"checkers\": ";
  if (file.checkers.empty()) return out + "{}\n}\n";
  out += "{\n";
  bool first_checker = true;
  // std::map walks the names in byte order, so equal contents always render to equal bytes, which
  // the comparison before writing depends on.
  for (const auto& [name, entry] : file.checkers) {
    if (!first_checker) out += ",\n";
    first_checker = false;
    out += "    " + quoted(name) + ": {\n      \"consecutiveFailures\": " + std::to_string(entry.consecutiveFailures);
    auto member = [&out](const char* key, const std::string& json) {
      out += ",\n      \"";
      out += key;
      out += "\": " + json;
    };
    if (entry.lastOk) member("lastOk", quoted(*entry.lastOk));
    if (entry.lastFailure) member("lastFailure", quoted(*entry.lastFailure));
    if (entry.lastError) member("lastError", quoted(*entry.lastError));
    if (entry.lastDurationSeconds) member("lastDurationSeconds", format_seconds(*entry.lastDurationSeconds));
    out += "\n    }";
  }
  return out + "\n  }\n}\n";
}

std::string health_timestamp() {
  // Whole seconds, as `date -u +%Y-%m-%dT%H:%M:%S.000Z` would print them, read from the
  // clock here rather than by starting `date` on every commit.
  return util::format_timestamp(util::now_ms() / 1000 * 1000);
}

// Fills in the current second as the timestamp; the next overload then fills in CommitRun as the
// kind.
std::vector<std::string> update_health(const std::string& root, const std::string& configDir,
                                       const std::vector<CheckerStatus>& statuses) {
  return update_health(root, configDir, statuses, health_timestamp());
}

std::vector<std::string> update_health(const std::string& root, const std::string& configDir,
                                       const std::vector<CheckerStatus>& statuses, const std::string& timestamp) {
  return update_health(root, configDir, statuses, timestamp, HealthUpdate::CommitRun);
}

std::vector<std::string> update_health(const std::string& root, const std::string& configDir,
                                       const std::vector<CheckerStatus>& statuses, const std::string& timestamp,
                                       HealthUpdate kind) {
  // The cache comes with the repository, which may be a stranger's: a link in it must not
  // carry the write elsewhere. That is said, unlike the failures of a cache.
  auto path = util::confine(root, util::join(configDir, "cache") / kHealthFileName);
  // A path that leads outside the root is the one problem reported as a message.
  if (!path) return {"checker health not recorded — " + path.error()};
  // When cacheDir yields nothing, the update ends quietly before anything is read.
  if (!cacheDir(root, configDir)) return {};

  HealthFile file;
  std::optional<std::string> before;
  // Text that fails to parse leaves the checkers empty, but `before` still holds the old bytes, so
  // the file is rewritten in the current form.
  if (auto text = util::read_text_file(path->physical)) {
    if (auto parsed = parse_health_file(*text)) file.checkers = std::move(parsed->checkers);
    before = std::move(*text);
  }
  // The version is always written as 1, whatever the old file said.
  file.version = 1;

  std::vector<std::string> messages;
  for (const auto& status : statuses) {
    if (kind == HealthUpdate::DurationsOnly) {
      // A range run: how long each checker took, which the commit budget reads; its
      // failures are not a commit's and do not count towards turning a checker off.
      if (status.durationSeconds && !status.infraFailed)
        file.checkers[status.name].lastDurationSeconds = status.durationSeconds;
      continue;
    }
    // operator[] creates a zeroed entry for a checker seen for the first time.
    CheckerHealthEntry& entry = file.checkers[status.name];
    if (status.infraFailed) {
      // The count stops at the uint32 maximum instead of wrapping to 0, which would read as a
      // fresh start.
      if (entry.consecutiveFailures < std::numeric_limits<std::uint32_t>::max()) ++entry.consecutiveFailures;
      entry.lastFailure = timestamp;
      entry.lastError = status.error;
    } else {
      entry.consecutiveFailures = 0;
      entry.lastOk = timestamp;
    }
    // A status without a duration keeps the previous one.
    if (status.durationSeconds) entry.lastDurationSeconds = status.durationSeconds;
    // One failure alone is not reported. A second failure in a row gives the message, and any
    // success in between resets the count to 0.
    if (entry.consecutiveFailures >= 2)
      messages.push_back("CHECKER OFF: " + status.name + " infra-failed " + std::to_string(entry.consecutiveFailures) +
                         " consecutive commit runs — its checks are NOT gating (fail-open). Last error: " +
                         entry.lastError.value_or("unknown"));
  }
  // A cache: rewritten on every commit run that changes it, so it need not wait for the
  // disk. A run without checkers, or whose checkers fared as last time within the same
  // second, leaves the same bytes: they are not written again.
  std::string after = render_health_file(file);
  // With no readable old file, `before` is empty and never equals the rendered text, so the first
  // run always writes. A failed write is ignored.
  if (after != before) (void)util::write_file_atomic(*path, after, 0644, util::Durability::Unflushed);
  return messages;
}

}  // namespace kestrane::checkers
