#include "core/gate/report.hpp"

#include <algorithm>
#include <optional>
#include <set>
#include <utility>

#include "core/util/text.hpp"

namespace kestrane {
namespace {

// The report's escape sequences; all empty for a report without colour.
struct Styles {
  std::string_view bold, red, yellow, dim, reset;
};
constexpr Styles kColour{"\x1b[1m", "\x1b[31m", "\x1b[33m", "\x1b[2m", "\x1b[0m"};
constexpr Styles kPlain{};

std::string repeat(std::string_view piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

bool is_secret_char(char c, bool cloud_key) {
  bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  return alnum || (cloud_key && (c == '_' || c == '-'));
}

// The alternatives of the live-secret-literal pattern. Their prefixes start with
// different letters, so at most one can match at a given position.
struct SecretShape {
  std::string_view prefix;
  std::size_t min_run;
  bool cloud_key;  // the run may also hold "_" and "-"
};
constexpr SecretShape kSecretShapes[] = {
    {"sk_live_", 8, false}, {"pk_live_", 8, false}, {"whsec_", 8, false}, {"AIza", 30, true}};

// A key starting at `pos`: where its secret part begins and where the key ends.
std::optional<std::pair<std::size_t, std::size_t>> secret_at(std::string_view text, std::size_t pos) {
  for (const auto& shape : kSecretShapes) {
    if (!text.substr(pos).starts_with(shape.prefix)) continue;
    std::size_t begin = pos + shape.prefix.size();
    std::size_t end = begin;
    while (end < text.size() && is_secret_char(text[end], shape.cloud_key)) ++end;
    if (end - begin >= shape.min_run) return std::pair{begin, end};
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

std::string_view engine_name(const Violation& v) { return v.engine.empty() ? std::string_view("regex") : v.engine; }

// The snippet is normally a cut of the trimmed line. Masking the whole line and showing
// the same bytes hides a key that the cut shortened below the pattern's minimum, and
// never passes off the cut's last characters as the key's last four.
std::string displayed_snippet(const Violation& v) {
  if (v.snippet.empty()) return v.snippet;
  auto at = v.lineText.find(v.snippet);
  if (at == std::string::npos) return mask_secrets(v.snippet);
  return mask_secrets(v.lineText).substr(at, v.snippet.size());
}

std::string violation_message(const Violation& v) {
  if (!v.message.empty()) return v.message;
  // A checker's finding is its snippet; other engines' snippets are code.
  if (engine_name(v).starts_with("checker:") && !v.snippet.empty()) return displayed_snippet(v);
  return v.ruleId;
}

// Notes quote file names and tools' messages: control characters are escaped, so that a
// note is one line and cannot drive the terminal.
void write_warning(std::ostream& stream, std::string_view text) {
  stream << "⚠ KESTRANE: " << util::visible_text(text, true) << '\n';
}

std::string mask_secrets(std::string_view text) {
  // One left-to-right pass with the pattern's leftmost, greedy semantics: the search
  // resumes after each match, so keys never overlap or hide one another.
  std::string out(text);
  std::size_t pos = 0;
  while (pos < out.size()) {
    auto key = secret_at(text, pos);
    if (!key) {
      ++pos;
      continue;
    }
    const auto [secret, stop] = *key;
    out.replace(secret, stop - 4 - secret, stop - 4 - secret, '*');
    pos = stop;
  }
  return out;
}

void sort_for_report(std::vector<Violation>& violations) {
  std::stable_sort(violations.begin(), violations.end(), [](const Violation& a, const Violation& b) {
    if (engine_name(a) != engine_name(b)) return engine_name(a) < engine_name(b);
    if (a.file != b.file) return a.file < b.file;
    return a.line < b.line;
  });
}

std::string render_report(std::vector<Violation> blocking, CandidateMode mode, std::size_t baselined, bool colour,
                          const std::vector<ledger::RatchetExcess>& excess) {
  sort_for_report(blocking);
  const Styles& style = colour ? kColour : kPlain;
  const std::string bold(style.bold), red(style.red), yellow(style.yellow), dim(style.dim), reset(style.reset);
  const bool staged = checks_a_commit(mode);
  std::string out = "\n";
  out += bold + red + "╔═ KESTRANE " + repeat("═", 41) + "╗" + reset + "\n";
  out += bold + red + "║ " +
         (staged ? "VIOLATIONS IN STAGED FILES — COMMIT BLOCKED" + std::string(9, ' ')
                 : "KESTRANE — VIOLATIONS IN EDITED FILE" + std::string(15, ' ')) +
         "║" + reset + "\n";
  out += bold + red + "╚" + repeat("═", 53) + "╝" + reset + "\n\n";

  std::set<std::string_view> files;
  const Violation* previous = nullptr;
  for (const auto& v : blocking) {
    files.insert(v.file);
    if (previous == nullptr || engine_name(*previous) != engine_name(v))
      out += bold + "── " + util::visible_text(engine_name(v)) + " ──" + reset + "\n";
    previous = &v;
    const std::string& severity_colour = v.severity == "critical" ? red : yellow;
    // Names, lines and tools' messages come from the repository: shown with their
    // control characters escaped, each on its one line.
    out += bold + severity_colour + "[" + util::to_upper_ascii(v.severity) + "]" + reset + " " + bold +
           util::visible_text(v.ruleId) + reset + " " + dim + util::visible_text(v.file) + ":" +
           std::to_string(v.line) + reset + "\n";
    // Every rule's line may carry a key, and the edit hook hands this text to the model.
    out += "  " + dim + "×" + reset + " " + util::visible_text(displayed_snippet(v), true) + "\n";
    out += "  " + bold + "✓" + reset + " " + util::visible_text(v.resolution, true) + "\n\n";
  }
  out += bold + std::to_string(blocking.size()) + " violation(s) in " + std::to_string(files.size()) + " file(s). " +
         (staged ? "Fix → retry commit." : "Fix now while context is hot.") + reset + "\n";
  if (baselined > 0)
    out += dim + std::to_string(baselined) + " pre-existing (baselined) violation(s) ignored." + reset + "\n";
  for (const auto& rose : excess) out += dim + ledger::excess_line(rose) + reset + "\n";
  out += "False positive? NEVER edit suppressions.json yourself — ask the user via AskUserQuestion.\n\n";
  return out;
}

std::string render_advisories(std::vector<Violation> advisory, bool colour) {
  constexpr std::size_t kShown = 10;
  sort_for_report(advisory);
  const Styles& style = colour ? kColour : kPlain;
  const std::string bold(style.bold), yellow(style.yellow), dim(style.dim), reset(style.reset);
  std::string out =
      bold + "KESTRANE advisory: " + std::to_string(advisory.size()) + " finding(s) that do not block" + reset + "\n";
  for (std::size_t i = 0; i < advisory.size() && i < kShown; ++i) {
    const Violation& v = advisory[i];
    out += "  " + yellow + "[" + util::to_upper_ascii(v.severity) + "]" + reset + " " + v.ruleId + " " + dim + v.file +
           ":" + std::to_string(v.line) + reset + " " + displayed_snippet(v) + "\n";
  }
  if (advisory.size() > kShown) out += "  … " + std::to_string(advisory.size() - kShown) + " more\n";
  return out;
}

}  // namespace kestrane
