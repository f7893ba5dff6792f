/*
 * Reads rule files from module directories, tells whether a TypeScript text reads alike under
 * ast-grep's Tsx parser, and writes the rule set a run hands to ast-grep. read_module_rules turns
 * each directory's YAML files into ModuleRule records, keyed by their top-level id. rule_text_for
 * gives a rule's text for one dialect. render_rule_set joins the wanted rules' texts as YAML
 * documents. parses_as_tsx checks each "<" in a text, looking back at what precedes it and forward
 * with surely_type_parameters.
 */
#include "core/structural/module_rules.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "core/rules/modules.hpp"
#include "core/util/fs.hpp"
#include "core/util/text.hpp"

namespace kestrane::structural {
namespace fs = std::filesystem;
namespace {

// The value of the first top-level `key:` line, unquoted, or empty.
std::string top_level_value(std::string_view text, std::string_view key) {
  for (std::string_view line : util::split_lines(text)) {
    // A line counts only when the key starts it and a colon follows at once, so "ids:" and an
    // indented "id:" are skipped; "id: 'no-eval'" gives no-eval.
    if (!line.starts_with(key) || line.size() <= key.size() || line[key.size()] != ':') continue;
    std::string_view value = util::trim(line.substr(key.size() + 1));
    // Quotes come off only when both ends hold the same one; a lone leading quote is kept.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    return std::string(value);
  }
  return {};
}

bool is_word_char(char c) {
  const auto u = static_cast<unsigned char>(c);
  // Bytes from 0x80 up count as word characters, so a UTF-8 name reads as one word.
  return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || c == '_' || c == '$' ||
         u >= 0x80;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// Words after which an operand (or a type) begins, where "<" is not "less than".
bool is_operand_keyword(std::string_view word) {
  static constexpr std::string_view kWords[] = {
      "return", "typeof", "case",  "do",    "else",    "in",         "of",    "new", "delete",    "void",
      "throw",  "yield",  "await", "async", "extends", "instanceof", "keyof", "as",  "satisfies", "is"};
  return std::ranges::find(kWords, word) != std::end(kWords);
}

// Whether the "<" at `at` opens type parameters that cannot be read as a cast: an optional
// "const", a name, then "extends" or ",", and no "?" (a conditional type) before the
// parameter list's "(".
bool surely_type_parameters(std::string_view text, std::size_t at) {
  std::size_t i = at + 1;
  auto skip_blanks = [&] {
    while (i < text.size() && is_blank(text[i])) ++i;
  };
  auto word = [&] {
    const std::size_t start = i;
    while (i < text.size() && is_word_char(text[i])) ++i;
    return text.substr(start, i - start);
  };
  skip_blanks();
  std::string_view name = word();
  if (name == "const") {
    skip_blanks();
    name = word();
  }
  // "<>" or "<(" has no name, so nothing proves type parameters.
  if (name.empty()) return false;
  skip_blanks();
  if (i >= text.size()) return false;
  // After the name a comma or the word extends must follow: "<T,>(" and "<T extends U>(" pass,
  // "<T>(" fails on '>'.
  if (text[i] != ',' && word() != "extends") return false;
  // The first "(" after the "<" bounds the search for "?"; with no "(" later the answer is no.
  const std::size_t paren = text.find('(', at);
  return paren != std::string_view::npos && text.substr(at, paren - at).find('?') == std::string_view::npos;
}

}  // namespace

bool parses_as_tsx(std::string_view text) {
  // One doubtful "<" settles the whole text as no; only a text whose every "<" passes gives yes.
  for (std::size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
    std::size_t end = at;
    bool new_line = false;
    while (end > 0 && is_blank(text[end - 1])) new_line = new_line || text[--end] == '\n';
    if (end == 0 || new_line) return false;
    const char before = text[end - 1];
    // After ")" or "]" the "<" compares or opens type arguments, which both parsers read alike.
    if (before == ')' || before == ']') continue;
    if (is_word_char(before)) {
      std::size_t start = end;
      while (start > 0 && is_word_char(text[start - 1])) --start;
      // After a name: a comparison or type arguments, read alike by both.
      if (!is_operand_keyword(text.substr(start, end - start))) continue;
    }
    // Left here: after an operator, bracket or operand keyword, as in "return <T,>(x) => x", which
    // passes.
    if (!surely_type_parameters(text, at)) return false;
  }
  return true;
}

Dialect dialect_of(std::string_view path) { return path.ends_with(".tsx") ? Dialect::Tsx : Dialect::TypeScript; }

std::expected<std::vector<ModuleRule>, std::string> read_module_rules(const std::map<std::string, std::string>& dirs) {
  std::vector<ModuleRule> rules;
  for (const auto& [dir, module] : dirs) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
      if (it->path().extension() == ".yml" || it->path().extension() == ".yaml") files.push_back(it->path());
    // A failed iteration ends the loop early; its error is reported with the directory.
    if (ec) return std::unexpected("could not read the rule directory " + dir + ": " + ec.message());
    // Sorting makes the rule order name order, whatever order the directory lists files in.
    std::ranges::sort(files);
    const rules::AstModule* known = nullptr;
    for (const auto& m : rules::ast_modules())
      if (m.name == module) known = &m;
    for (const auto& file : files) {
      auto text = util::read_file(file);
      if (!text) return std::unexpected("could not read the rule file " + file.string() + ": " + text.error());
      // Members initialise in declaration order, so the id is read from the text before the text
      // is moved.
      ModuleRule rule{.id = top_level_value(*text, "id"),
                      .module = module,
                      .testsOnly = known != nullptr && known->testsOnly,
                      .text = std::move(*text)};
      if (rule.id.empty()) return std::unexpected("the rule file " + file.string() + " has no \"id:\" line");
      rules.push_back(std::move(rule));
    }
  }
  return rules;
}

std::string rule_text_for(const ModuleRule& rule, Dialect dialect) {
  std::string text = rule.text;
  // The final newline keeps a following "---" on a line of its own.
  if (!text.empty() && text.back() != '\n') text += '\n';
  if (dialect == Dialect::TypeScript) return text;
  std::string out;
  out.reserve(text.size() + 8);
  for (std::string_view line : util::split_lines(text)) {
    // Only lines that start at the first column are rewritten: "id: x" becomes "id: x@tsx".
    if (line.starts_with("language:")) out += "language: Tsx";
    else if (line.starts_with("id:")) out += "id: " + rule.id + "@tsx";
    else out += line;
    out += '\n';
  }
  return out;
}

std::string render_rule_set(const std::vector<ModuleRule>& rules,
                            const std::map<std::string, std::set<Dialect>>& wanted) {
  std::string out;
  for (const auto& rule : rules) {
    auto it = wanted.find(rule.id);
    if (it == wanted.end()) continue;
    // Dialects come in enum order, TypeScript before Tsx; ids absent from `wanted` are skipped.
    for (Dialect dialect : it->second) {
      if (!out.empty()) out += "---\n";
      out += rule_text_for(rule, dialect);
    }
  }
  return out;
}

}  // namespace kestrane::structural
