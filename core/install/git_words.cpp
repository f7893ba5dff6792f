/*
 * Tells, from words already split the way git receives them, whether a command switches git hooks
 * off: a commit given --no-verify or -n, a config call that sets, unsets or renames core.hooksPath
 * or the core section, or an environment assignment that disables hook runners. Letters are
 * compared with ASCII case folding, and long options that git accepts abbreviated are matched by
 * prefix. split_alias turns an alias value into such words with shell-like quoting.
 */
#include "core/install/git_words.hpp"

#include <array>
#include <utility>

namespace kestrane::install {
namespace {

// is_no_verify also accepts a prefix of at least nine characters, so "--no-veri" counts but
// "--no-ver" does not.
constexpr std::string_view kNoVerify = "--no-verify";

// Long options of `git commit` that take a value as the next word.
constexpr std::array<std::string_view, 12> kCommitValueOptions = {
    "message", "file",   "author",   "date",    "reuse-message", "reedit-message",
    "fixup",   "squash", "template", "cleanup", "trailer",       "pathspec-from-file"};

char lower_char(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool word_char(char c) {
  c = lower_char(c);
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// Any name of two or more characters that begins one of these options counts, so "--mess" takes a
// value; an ambiguous prefix such as "re" counts as well.
bool takes_commit_value(std::string_view name) {
  if (name.size() < 2) return false;
  for (auto option : kCommitValueOptions)
    if (option.starts_with(name)) return true;
  return false;
}

}  // namespace

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lower_char(c);
  return out;
}

// Only the text is folded, so `word` must already be lower case. A match needs a non-word
// character or an edge on both sides: "git-commit" holds "commit", but "gitcommit" does not.
bool has_word(std::string_view text, std::string_view word) {
  if (word.empty() || text.size() < word.size()) return false;
  const std::size_t last = text.size() - word.size();
  for (std::size_t i = 0; i <= last; ++i) {
    if (lower_char(text[i]) != word[0]) continue;
    if (i > 0 && word_char(text[i - 1])) continue;
    std::size_t k = 1;
    while (k < word.size() && lower_char(text[i + k]) == word[k]) ++k;
    if (k < word.size()) continue;
    if (i + k < text.size() && word_char(text[i + k])) continue;
    return true;
  }
  return false;
}

bool is_no_verify(std::string_view word) {
  return word == kNoVerify || (word.size() >= 9 && kNoVerify.starts_with(word));
}

bool has_no_verify(const Words& words, std::size_t from) {
  for (std::size_t i = from; i < words.size() && words[i] != "--"; ++i)
    if (is_no_verify(words[i])) return true;
  return false;
}

// A long option that takes a value skips the next word unless it carries "=". In a short cluster,
// m, F, C, c and t take the rest of the word, or the next word when they end it: "-am msg" skips
// "msg", and in "-mn" the n is message text. S and u take an attached value only.
bool commit_skips_hooks(const Words& words, std::size_t from) {
  for (std::size_t i = from; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (w == "--") return false;
    if (w.starts_with("--")) {
      if (is_no_verify(w)) return true;
      const std::string_view name = std::string_view(w).substr(2);
      if (name.find('=') == std::string_view::npos && takes_commit_value(name)) ++i;
      continue;
    }
    if (w.size() < 2 || w[0] != '-') continue;
    for (std::size_t k = 1; k < w.size(); ++k) {
      const char c = w[k];
      if (c == 'n') return true;
      if (std::string_view("mFCct").find(c) != std::string_view::npos) {
        if (k == w.size() - 1) ++i;
        break;
      }
      if (c == 'S' || c == 'u') break;
    }
  }
  return false;
}

// Reports a write to the setting in three forms: --rename-section or --remove-section on "core";
// the subcommand forms "set/unset core.hooksPath" and "rename-section/remove-section core"; and
// the bare form, where "core.hooksPath /x" writes but "core.hooksPath" alone only reads.
bool config_sets_hooks_path(const Words& words, std::size_t from) {
  Words operands;
  enum class Action { None, Set, Get, Section } action = Action::None;
  for (std::size_t i = from; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (w == "--") {
      operands.insert(operands.end(), words.begin() + static_cast<std::ptrdiff_t>(i) + 1, words.end());
      break;
    }
    if (!w.starts_with("-")) {
      operands.push_back(w);
      continue;
    }
    // These options consume the next word, so their value is never taken for an operand.
    if (w == "-f" || w == "--file" || w == "--blob" || w == "--type" || w == "--default" || w == "--comment" ||
        w == "--value")
      ++i;
    else if (w == "--unset" || w == "--unset-all" || w == "--add" || w == "--replace-all") action = Action::Set;
    else if (w == "--get" || w == "--get-all" || w == "--get-regexp" || w == "--get-urlmatch" || w == "--get-color" ||
             w == "--get-colorbool" || w == "--list" || w == "--edit" || w == "-l" || w == "-e")
      action = Action::Get;
    else if (w == "--rename-section" || w == "--remove-section") action = Action::Section;
  }
  if (operands.empty()) return false;
  if (action == Action::Section) return lower(operands[0]) == "core";
  if (action == Action::None) {
    const std::string& verb = operands[0];
    if (verb == "set" || verb == "unset") return operands.size() >= 2 && lower(operands[1]) == "core.hookspath";
    if (verb == "rename-section" || verb == "remove-section")
      return operands.size() >= 2 && lower(operands[1]) == "core";
    if (verb == "get" || verb == "list" || verb == "edit") return false;
  }
  if (lower(operands[0]) != "core.hookspath" || action == Action::Get) return false;
  return action == Action::Set || operands.size() >= 2;
}

// Whitespace outside quotes ends a word and the quote characters are dropped. A backslash outside
// single quotes keeps the next character literally. An empty pair "" still yields an empty word,
// because opening a quote starts a word.
Words split_alias(std::string_view v) {
  Words out;
  std::string word;
  bool in_word = false;
  char quote = 0;
  for (std::size_t k = 0; k < v.size(); ++k) {
    char c = v[k];
    if (quote == 0 && (c == ' ' || c == '\t' || c == '\n')) {
      if (in_word) out.push_back(std::exchange(word, {}));
      in_word = false;
      continue;
    }
    if (quote == 0 && (c == '\'' || c == '"')) {
      quote = c;
      in_word = true;
      continue;
    }
    if (c == quote) {
      quote = 0;
      continue;
    }
    if (c == '\\' && quote != '\'' && k + 1 < v.size()) c = v[++k];
    word += c;
    in_word = true;
  }
  if (in_word) out.push_back(std::move(word));
  return out;
}

// Returns the text to report, or nullopt. HUSKY_SKIP_HOOKS counts with any value but empty or "0".
// A GIT_CONFIG_KEY_ name needs digits only after the prefix, and GIT_CONFIG_PARAMETERS counts when
// it names core.hooksPath anywhere, in any case.
std::optional<std::string> hooks_off_assignment(std::string_view w) {
  const auto eq = w.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  const std::string_view name = w.substr(0, eq);
  const std::string_view val = w.substr(eq + 1);
  if (name == "HUSKY" && val == "0") return "HUSKY=0";
  if (name == "HUSKY_SKIP_HOOKS" && !val.empty() && val != "0") return std::string(w);
  if (name == "LEFTHOOK" && (val == "0" || val == "false")) return "LEFTHOOK=" + std::string(val);
  if (name.starts_with("GIT_CONFIG_KEY_") && name.size() > 15 &&
      name.substr(15).find_first_not_of("0123456789") == std::string_view::npos && lower(val) == "core.hookspath")
    return "core.hooksPath";
  if (name == "GIT_CONFIG_PARAMETERS" && lower(val).find("core.hookspath") != std::string::npos)
    return "core.hooksPath";
  return std::nullopt;
}

}  // namespace kestrane::install
