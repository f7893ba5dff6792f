/*
 * Builds the terminal report of blocking violations: render_report sorts them by engine, file and
 * line, draws a heading chosen by candidate mode, groups entries under engine headings, masks
 * live-secret snippets with mask_secrets and ends with counts. write_warning prints one prefixed
 * line.
 */
#include "core/report.hpp"

#include <algorithm>
#include <set>

#include "core/util/text.hpp"

namespace kestrane {
namespace {

constexpr std::string_view kBold = "\x1b[1m";
constexpr std::string_view kRed = "\x1b[31m";
constexpr std::string_view kYellow = "\x1b[33m";
constexpr std::string_view kDim = "\x1b[2m";
constexpr std::string_view kReset = "\x1b[0m";

std::string repeat(std::string_view piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

// A violation with no engine is grouped and sorted as "regex".
std::string_view engine_of(const Violation& v) { return v.engine.empty() ? std::string_view("regex") : v.engine; }

// Characters that extend a secret after its prefix; the cloud-key prefix also accepts '_' and '-'.
bool is_secret_char(char c, bool cloud_key) {
  bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  return alnum || (cloud_key && (c == '_' || c == '-'));
}

}  // namespace

void write_warning(std::ostream& stream, std::string_view text) { stream << "⚠ KESTRANE: " << text << '\n'; }

std::string mask_secrets(std::string_view snippet) {
  struct Prefix {
    std::string_view text;
    std::size_t min_run;
    bool cloud_key;
  };
  // Each prefix needs a run of at least min_run secret characters after it before anything is
  // masked.
  static constexpr Prefix kPrefixes[] = {
      {"sk_live_", 8, false}, {"pk_live_", 8, false}, {"whsec_", 8, false}, {"AIza", 30, true}};
  std::string out(snippet);
  for (const auto& prefix : kPrefixes) {
    std::size_t pos = 0;
    while ((pos = out.find(prefix.text, pos)) != std::string::npos) {
      std::size_t begin = pos + prefix.text.size();
      std::size_t end = begin;
      while (end < out.size() && is_secret_char(out[end], prefix.cloud_key)) ++end;
      // Keeps the last four characters visible: "sk_live_" followed by 12 letters masks the first
      // 8 and leaves 4. Since min_run is at least 8, end - 4 never falls before begin.
      if (end - begin >= prefix.min_run) std::fill(out.begin() + static_cast<long>(begin), out.begin() + static_cast<long>(end - 4), '*');
      pos = end;
    }
  }
  return out;
}

std::string render_report(std::vector<Violation> blocking, CandidateMode mode, std::size_t baselined) {
  // A stable sort, so violations with equal engine, file and line keep their input order.
  std::stable_sort(blocking.begin(), blocking.end(), [](const Violation& a, const Violation& b) {
    if (engine_of(a) != engine_of(b)) return engine_of(a) < engine_of(b);
    if (a.file != b.file) return a.file < b.file;
    return a.line < b.line;
  });
  const bool staged = mode == CandidateMode::Staged;
  std::string out = "\n";
  out += std::string(kBold) + std::string(kRed) + "╔═ KESTRANE " + repeat("═", 41) + "╗" + std::string(kReset) + "\n";
  out += std::string(kBold) + std::string(kRed) + "║ " +
         (staged ? "VIOLATIONS IN STAGED FILES — COMMIT BLOCKED" + std::string(9, ' ')
                 : "KESTRANE — VIOLATIONS IN EDITED FILE" + std::string(15, ' ')) +
         "║" + std::string(kReset) + "\n";
  out += std::string(kBold) + std::string(kRed) + "╚" + repeat("═", 53) + "╝" + std::string(kReset) + "\n\n";

  // The views point into `blocking`, which is not changed again, so they stay valid; the set
  // counts distinct files for the summary.
  std::set<std::string_view> files;
  const Violation* previous = nullptr;
  for (const auto& v : blocking) {
    files.insert(v.file);
    // Because sorting puts each engine's entries together, this prints one heading per engine.
    if (previous == nullptr || engine_of(*previous) != engine_of(v))
      out += std::string(kBold) + "── " + std::string(engine_of(v)) + " ──" + std::string(kReset) + "\n";
    previous = &v;
    // Only severity "critical" is red; any other severity, including empty, is yellow.
    std::string_view colour = v.severity == "critical" ? kRed : kYellow;
    out += std::string(kBold) + std::string(colour) + "[" + util::to_upper_ascii(v.severity) + "]" +
           std::string(kReset) + " " + std::string(kBold) + v.ruleId + std::string(kReset) + " " + std::string(kDim) +
           v.file + ":" + std::to_string(v.line) + std::string(kReset) + "\n";
    // Only this rule's snippets are masked; others are printed as given.
    std::string snippet = v.ruleId == "live-secret-literal" ? mask_secrets(v.snippet) : v.snippet;
    out += "  " + std::string(kDim) + "×" + std::string(kReset) + " " + snippet + "\n";
    out += "  " + std::string(kBold) + "✓" + std::string(kReset) + " " + v.resolution + "\n\n";
  }
  out += std::string(kBold) + std::to_string(blocking.size()) + " violation(s) in " + std::to_string(files.size()) +
         " file(s). " + (staged ? "Fix → retry commit." : "Fix now while context is hot.") + std::string(kReset) +
         "\n";
  if (baselined > 0)
    out += std::string(kDim) + std::to_string(baselined) + " pre-existing (baselined) violation(s) ignored." +
           std::string(kReset) + "\n";
  out += "False positive? NEVER edit suppressions.json yourself — ask the user via AskUserQuestion.\n\n";
  return out;
}

}  // namespace kestrane
