/*
 * Splits a shell text into tokens in one left-to-right pass. read_shell runs a Lexer whose lex
 * loop hands each character to an operator, redirection, here-document or word-piece reader; these
 * append to the current word w_ and flush it through word_end. Expansions look values up in the
 * shared Context, which the lexer also updates with NAME=value assignments, and charge its
 * expansionAllowance; anything not known becomes kUnknown. A command substitution is first
 * measured by a nested Lexer with no Reading, then its text is emitted as a Script token.
 * Here-document bodies are read after the line feed that ends their line and stored in the Input
 * token reserved when the delimiter word ended.
 */
#include "core/install/shell_words.hpp"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrane::install::shell {
namespace {

// Any of these characters ends an unquoted run of word text in word_part, and each has its own
// branch in lex or word_part.
constexpr std::string_view kPlainStop = " \t\n;&|()<>\\'\"$`";
// Inside double quotes only these characters need handling; everything else is copied in runs.
constexpr std::string_view kDoubleQuoteStop = "\\\"$`";
// dquote checks term against kWholeText before comparing characters, so a NUL byte in a
// here-document body never ends it.
constexpr char kWholeText = '\0';  // dquote's terminator for a here-document body

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n'; }
bool is_name_start(char c) { return c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_name_char(char c) { return is_name_start(c) || (c >= '0' && c <= '9'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A letter or underscore, then letters, digits or underscores: "_a1" passes, while "2x" and ""
// fail.
bool is_name(std::string_view s) {
  if (s.empty() || !is_name_start(s[0])) return false;
  for (char c : s)
    if (!is_name_char(c)) return false;
  return true;
}

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!is_digit(c)) return false;
  return true;
}

// NAME= at the start of a word: the length of NAME, or 0.
std::size_t assignment_name(std::string_view w) {
  auto eq = w.find('=');
  if (eq == std::string_view::npos || eq == 0 || !is_name(w.substr(0, eq))) return 0;
  return eq;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

enum class Redirect { None, File, HereDoc, HereDocTabs, HereString };

struct PendingHereDoc {
  std::string delimiter;
  bool stripTabs = false;
  bool quoted = false;
  std::optional<std::size_t> token;  // where its body goes; none in a measuring read
};

// One pass over one text. Positions are indices into t_; each reading function returns
// the index of the last character it consumed (t_.size() - 1 when the text ran out).
class Lexer {
 public:
  // A null out makes this a measuring read; level counts the nested substitution reads; body marks
  // a here-document body reader.
  Lexer(std::string_view t, Context& context, Reading* out, int level, bool body = false)
      : t_(t), n_(t.size()), ctx_(context), out_(out), level_(level), body_(body) {}

  // Reads from p to the end or, with toParen, to the parenthesis that closes a command
  // substitution. Returns the index of that parenthesis, or the text's size.
  std::size_t lex(std::size_t p, bool toParen) {
    // Counts the parentheses opened in this read, so only an unmatched ')' ends a substitution. In
    // "a (b) c)" the '(' raises nest to 1, the first ')' lowers it to 0, and the second ')'
    // returns.
    int nest = 0;
    for (; p < n_; ++p) {
      const char c = t_[p];
      if (c == ' ' || c == '\t') {
        word_end();
      } else if (c == '\n') {
        op("\n");
        // heredocs returns the last index it consumed, so the loop's ++p resumes after the final
        // delimiter line.
        p = heredocs(p);
      } else if (c == ';') {
        p = semicolon(p);
      } else if (c == '&') {
        // at gives '\0' past the end, so a trailing "&" reads as the background operator.
        const char s = at(p + 1);
        if (s == '&') {
          ++p;
          op("&&");
        } else if (s == '>') {
          word_end();
          ++p;
          if (at(p + 1) == '>') ++p;
          redirect_ = Redirect::File;
        } else {
          op("&");
        }
      } else if (c == '|') {
        const char s = at(p + 1);
        if (s == '|') {
          ++p;
          op("||");
        } else {
          // "|&" is read as an ordinary pipe.
          if (s == '&') ++p;
          op("|");
        }
      } else if (c == '(') {
        ++nest;
        op("(");
      } else if (c == ')') {
        // The returned index points at the closing parenthesis, so the caller can leave it out of
        // the Script text.
        if (toParen && nest == 0) {
          word_end();
          return p;
        }
        if (nest > 0) --nest;
        op(")");
      } else if (c == '<' || c == '>') {
        p = redirection(p);
      } else if (c == '#' && !in_word_) {
        while (p + 1 < n_ && t_[p + 1] != '\n') ++p;
      } else {
        p = word_part(p);
      }
    }
    word_end();
    // Running out of text while looking for the closing parenthesis, or with delimiters whose
    // bodies never began, leaves the text unfinished.
    if (toParen) incomplete();
    if (!pending_.empty()) incomplete();
    return n_;
  }

  // Hands over the accumulated word and leaves w_ empty; used to collect an expanded here-document
  // body.
  std::string take_word() { return std::exchange(w_, {}); }

  // The inside of double quotes from p up to the closing `term`; with kWholeText the
  // whole text reads that way (the body of a here-document whose delimiter is unquoted).
  std::size_t dquote(std::size_t p, char term) {
    // A backslash escapes only $, ` and \, plus " when term is a real double quote; before a
    // newline, the backslash and newline both vanish. So "a\$b" gives a$b, while "a\b" keeps a\b.
    for (; p < n_; ++p) {
      const char c = t_[p];
      if (term != kWholeText && c == term) return p;
      if (c == '\\' && p + 1 < n_) {
        const char s = t_[p + 1];
        if (s == '\n') {
          ++p;
          continue;
        }
        if (s == '$' || s == '`' || s == '\\' || (s == '"' && term == '"')) {
          w_ += s;
          ++p;
          continue;
        }
        // The backslash stays literal, and the next iteration reads the following character
        // normally.
        w_ += c;
        continue;
      }
      if (c == '$') {
        p = dollar(p, true);
        continue;
      }
      if (c == '`') {
        p = backtick(p);
        continue;
      }
      std::size_t q = p;
      while (q + 1 < n_ && kDoubleQuoteStop.find(t_[q + 1]) == std::string_view::npos) ++q;
      w_.append(t_.substr(p, q - p + 1));
      p = q;
    }
    // Only a real closing quote can be missing; a whole-text read simply ends.
    if (term != kWholeText) incomplete();
    return last();
  }

 private:
  char at(std::size_t p) const { return p < n_ ? t_[p] : '\0'; }
  std::size_t last() const { return n_ == 0 ? 0 : n_ - 1; }
  // Measuring lexers record the flag in complete_, which substitution_end reads back into its own
  // reading.
  void incomplete() {
    if (out_) out_->complete = false;
    else complete_ = false;
  }
  bool measuring() const { return out_ == nullptr; }

  void emit(TokenKind kind, std::string text, bool plain = true) {
    if (measuring()) return;
    out_->tokens.push_back({kind, std::move(text), plain});
  }

  // Flushes the current word according to the pending redirection. A here-document delimiter
  // reserves an Input token, a here-string becomes Input with a newline added, a file target is
  // dropped, and only an ordinary word is emitted as a Word.
  void word_end() {
    if (!in_word_) return;
    if (redirect_ == Redirect::HereDoc || redirect_ == Redirect::HereDocTabs) {
      // The quoted flag later decides whether the body is expanded.
      PendingHereDoc doc{w_, redirect_ == Redirect::HereDocTabs, quoted_, std::nullopt};
      if (!measuring()) {
        // The index is taken before emit, so heredocs can overwrite exactly this token's text.
        doc.token = out_->tokens.size();
        emit(TokenKind::Input, "");
      }
      pending_.push_back(std::move(doc));
    } else if (redirect_ == Redirect::HereString) {
      emit(TokenKind::Input, w_ + "\n");
    } else if (redirect_ == Redirect::None) {
      const std::size_t name = assignment_name(w_);
      // Assignments are recorded at command start ("A=1 cmd") or after export-like words ("export
      // A=1 B=2" records both, since exporting_ lasts until the next operator). The assignment
      // word is still emitted.
      if ((command_start_ || exporting_) && name > 0) {
        // Reading a substitution only to find its end never changes the variables.
        if (!measuring()) ctx_.vars[w_.substr(0, name)] = w_.substr(name + 1);
      } else if (command_start_ &&
                 (w_ == "export" || w_ == "declare" || w_ == "typeset" || w_ == "local" || w_ == "readonly")) {
        exporting_ = true;
        command_start_ = false;
      } else {
        // Any other word ends the leading-assignment position, so "cmd A=1" records nothing.
        command_start_ = false;
      }
      emit(TokenKind::Word, w_, plain_);
    }
    w_.clear();
    in_word_ = false;
    quoted_ = false;
    plain_ = true;
    redirect_ = Redirect::None;
  }

  // Each operator ends the word, starts a new command and ends export mode.
  void op(std::string_view o) {
    word_end();
    emit(TokenKind::Operator, std::string(o));
    command_start_ = true;
    exporting_ = false;
  }

  // ; ;; ;& ;;& at p.
  std::size_t semicolon(std::size_t p) {
    std::string o = ";";
    if (at(p + 1) == ';') {
      o += ';';
      ++p;
    }
    if (at(p + 1) == '&') {
      o += '&';
      ++p;
    }
    op(o);
    return p;
  }

  // A word that came from quotes, escapes or expansions is not plain; quoted_ is set only for
  // quotes and escapes.
  void start_word(bool quoted) {
    in_word_ = true;
    if (quoted) quoted_ = true;
    plain_ = false;
  }

  // One piece of a word outside quotes.
  std::size_t word_part(std::size_t p) {
    const char c = t_[p];
    // Outside quotes, a backslash makes the next character literal, and a backslash-newline joins
    // lines. A lone backslash at the very end is ignored.
    if (c == '\\') {
      if (p + 1 >= n_) return p;
      const char s = t_[p + 1];
      if (s != '\n') {
        w_ += s;
        start_word(true);
      } else if (p + 2 == n_) {
        incomplete();  // a backslash-newline at the very end continues the line
      }
      return p + 1;
    }
    if (c == '\'') {
      start_word(true);
      // Single quotes have no escapes, so the next quote always closes them.
      const auto q = t_.find('\'', p + 1);
      if (q == std::string_view::npos) {
        w_.append(t_.substr(p + 1));
        incomplete();
        return last();
      }
      w_.append(t_.substr(p + 1, q - p - 1));
      return q;
    }
    if (c == '"') {
      start_word(true);
      return dquote(p + 1, '"');
    }
    if (c == '$') return dollar(p, false);
    if (c == '`') return backtick(p);
    // A tilde at the start of a word, followed by '/', the end or a stop character, becomes the
    // home directory; "~user" falls through as literal text.
    if (c == '~' && !in_word_) {
      const char s = at(p + 1);
      if (s == '/' || s == '\0' || kPlainStop.find(s) != std::string_view::npos) {
        w_ += ctx_.home;
        in_word_ = true;
        return p;
      }
    }
    std::size_t q = p;
    while (q + 1 < n_ && kPlainStop.find(t_[q + 1]) == std::string_view::npos) ++q;
    w_.append(t_.substr(p, q - p + 1));
    in_word_ = true;
    return q;
  }

  // An expansion starting with the "$" at p.
  std::size_t dollar(std::size_t p, bool quoted) {
    const char c = at(p + 1);
    if (c == '(') {
      // For "$(ls)" at p = 0, substitution_end returns e = 4, the ')', so the Script text is "ls".
      const std::size_t e = substitution_end(p + 2);
      emit(TokenKind::Script, std::string(t_.substr(p + 2, e - (p + 2))));
      unknown();
      // An unterminated substitution returns last() so the lex loop stops.
      return e >= n_ ? last() : e;
    }
    if (c == '{') {
      // depth tracks nested braces, and a backslash skips the character after it.
      int depth = 1;
      std::size_t q = p + 2;
      for (; q < n_; ++q) {
        const char ch = t_[q];
        if (ch == '\\') ++q;
        else if (ch == '{') ++depth;
        else if (ch == '}' && --depth == 0) break;
      }
      if (q >= n_) {
        incomplete();
        unknown();
        return last();
      }
      const std::string_view body = t_.substr(p + 2, q - p - 2);
      // Only ${NAME}, ${N} with fewer than six digits (so stoul cannot overflow), ${@} and ${*}
      // are expanded; operator forms such as ${A:-x} read as unknown.
      if (is_name(body)) value(variable(body), quoted);
      else if (all_digits(body) && body.size() < 6) value(positional(std::stoul(std::string(body))), quoted);
      else if (body == "@" || body == "*") positionals(quoted && body == "@", quoted);
      else unknown();
      return q;
    }
    // Takes the longest run of name characters: "$AB_c-d" reads AB_c.
    if (is_name_start(c)) {
      std::size_t q = p + 1;
      while (q + 1 < n_ && is_name_char(t_[q + 1])) ++q;
      value(variable(t_.substr(p + 1, q - p)), quoted);
      return q;
    }
    if (is_digit(c)) {
      // Without braces only one digit counts: "$12" is $1 followed by "2".
      value(positional(static_cast<std::size_t>(c - '0')), quoted);
      return p + 1;
    }
    if (c == '@' || c == '*') {
      positionals(quoted && c == '@', quoted);
      return p + 1;
    }
    if (c == '#' || c == '?' || c == '$' || c == '!' || c == '-') {
      unknown();
      return p + 1;
    }
    // Inside double quotes, $' and $" fall through to a literal '$'.
    if (c == '\'' && !quoted) return ansi_c(p + 2);
    if (c == '"' && !quoted) {
      start_word(true);
      return dquote(p + 2, '"');
    }
    // Any other character after '$' leaves the '$' literal; returning p consumes only the '$'.
    w_ += '$';
    in_word_ = true;
    return p;
  }

  void unknown() {
    w_ += kUnknown;
    start_word(false);
  }

  // Context variables come first, and HOME falls back to ctx_.home. Any other unset name gives
  // nullopt and reads as unknown, not as empty.
  std::optional<std::string> variable(std::string_view name) const {
    if (auto it = ctx_.vars.find(std::string(name)); it != ctx_.vars.end()) return it->second;
    if (name == "HOME") return ctx_.home;
    return std::nullopt;
  }

  // $0 is arg0; a position past the arguments gives a known empty string.
  std::string positional(std::size_t k) const {
    if (k == 0) return ctx_.arg0;
    return k <= ctx_.args.size() ? ctx_.args[k - 1] : std::string();
  }

  // Whether a known value of this size may still be copied.
  bool spend(std::size_t size) {
    if (size > ctx_.expansionAllowance) return false;
    ctx_.expansionAllowance -= size;
    return true;
  }

  // "$@" gives one word per parameter; $@ and $* unquoted are split like any value.
  void positionals(bool separate, bool quoted) {
    // The joined size is charged even when the parameters become separate words.
    std::string all;
    for (std::size_t k = 0; k < ctx_.args.size(); ++k) {
      if (k > 0) all += ' ';
      all += ctx_.args[k];
    }
    if (!spend(all.size())) {
      unknown();
      return;
    }
    // $*, "$*" and unquoted $@ take the joined text through value; so does "$@" inside a
    // here-document body.
    if (!separate || body_) {
      value(all, quoted);
      return;
    }
    for (std::size_t k = 0; k < ctx_.args.size(); ++k) {
      // The first parameter joins the text before it: "x$@" with a and b gives the words xa and b.
      if (k > 0) word_end();
      w_ += ctx_.args[k];
      start_word(false);
    }
  }

  void value(const std::optional<std::string>& v, bool quoted) {
    if (!v || !spend(v->size())) {
      unknown();
      return;
    }
    if (quoted) {
      w_ += *v;
      start_word(false);
      return;
    }
    // An empty unquoted value adds nothing and starts no word, so a lone $EMPTY yields no word.
    if (v->empty()) return;
    // Outside quotes the value is split at blanks.
    std::string_view s = *v;
    // A leading blank ends the preceding word: "x$V" with V = " a b" gives x, a and b. A trailing
    // blank makes following text start a new word.
    if (is_blank(s.front())) word_end();
    std::size_t i = 0;
    bool first = true;
    while (i < s.size()) {
      while (i < s.size() && is_blank(s[i])) ++i;
      if (i >= s.size()) break;
      std::size_t j = i;
      while (j < s.size() && !is_blank(s[j])) ++j;
      if (!first) word_end();
      first = false;
      w_.append(s.substr(i, j - i));
      in_word_ = true;
      // Set directly rather than through start_word, so split text never marks the word quoted.
      plain_ = false;
      i = j;
    }
    if (is_blank(s.back())) word_end();
  }

  // $'...': the quoted text with its backslash escapes decoded.
  std::size_t ansi_c(std::size_t p) {
    start_word(true);
    for (; p < n_; ++p) {
      const char c = t_[p];
      if (c == '\'') return p;
      // A backslash as the final character is copied literally.
      if (c != '\\' || p + 1 >= n_) {
        w_ += c;
        continue;
      }
      const char s = t_[++p];
      if (s == 'n') w_ += '\n';
      else if (s == 't') w_ += '\t';
      else if (s == 'r') w_ += '\r';
      else if (s == 'e' || s == 'E') w_ += '\033';
      else if (s == 'x') {
        int v = 0;
        for (int k = 0; k < 2 && p + 1 < n_ && hex_digit(t_[p + 1]) >= 0; ++k) v = v * 16 + hex_digit(t_[++p]);
        // A value of zero adds nothing.
        if (v > 0) w_ += static_cast<char>(v);
      } else if (s >= '0' && s <= '7') {
        int v = s - '0';
        for (int k = 1; k < 3 && p + 1 < n_ && t_[p + 1] >= '0' && t_[p + 1] <= '7'; ++k) v = v * 8 + (t_[++p] - '0');
        if (v > 0) w_ += static_cast<char>(v & 0xff);
      } else {
        w_ += s;
      }
    }
    incomplete();
    return last();
  }

  // `...`: the script between the backquotes, with its escapes undone.
  std::size_t backtick(std::size_t p) {
    std::string body;
    std::size_t q = p + 1;
    for (; q < n_; ++q) {
      const char c = t_[q];
      if (c == '`') break;
      if (c == '\\' && q + 1 < n_) {
        const char s = t_[q + 1];
        if (s == '`' || s == '\\' || s == '$') {
          body += s;
          ++q;
          continue;
        }
      }
      body += c;
    }
    emit(TokenKind::Script, std::move(body));
    unknown();
    if (q >= n_) {
      incomplete();
      return last();
    }
    return q;
  }

  // Where the command substitution starting at p ends: the text is read with the same
  // rules (quotes, nested substitutions, here-documents) without producing tokens.
  std::size_t substitution_end(std::size_t p) {
    std::size_t e = 0;
    if (level_ >= kMaxNesting) {
      e = paren_end(p);
    } else {
      Lexer inner(t_, ctx_, nullptr, level_ + 1);
      e = inner.lex(p, true);
      if (!inner.complete_) incomplete();
    }
    if (e >= n_) incomplete();
    return e;
  }

  // The parenthesis closing the one before p, counting those outside quotes.
  std::size_t paren_end(std::size_t p) const {
    int depth = 0;
    char quote = 0;
    for (; p < n_; ++p) {
      const char c = t_[p];
      if (c == '\\' && quote != '\'') ++p;
      else if (quote != 0) {
        if (c == quote) quote = 0;
      } else if (c == '\'' || c == '"') {
        quote = c;
      } else if (c == '(') {
        ++depth;
      } else if (c == ')' && depth-- == 0) {
        return p;
      }
    }
    return n_;
  }

  // A redirection operator at p; its target word is read next and kept out of the words.
  std::size_t redirection(std::size_t p) {
    const char c = t_[p];
    if (in_word_ && !quoted_ && plain_ && all_digits(w_)) {
      w_.clear();
      in_word_ = false;
    } else {
      word_end();
    }
    char s = at(p + 1);
    if (s == '(') {
      // <(cmd) and >(cmd) run cmd; the word is a file name that is not known here.
      const std::size_t e = substitution_end(p + 2);
      emit(TokenKind::Script, std::string(t_.substr(p + 2, e - (p + 2))));
      unknown();
      return e >= n_ ? last() : e;
    }
    // "<<<" starts a here-string and "<<-" starts a tab-stripping here-document. The returned
    // index is the operator's last character.
    if (c == '<' && s == '<') {
      s = at(p + 2);
      if (s == '<') {
        redirect_ = Redirect::HereString;
        return p + 2;
      }
      if (s == '-') {
        redirect_ = Redirect::HereDocTabs;
        return p + 2;
      }
      redirect_ = Redirect::HereDoc;
      return p + 1;
    }
    // A second '>', '&' or '|', or '>' after '<', belongs to the operator. The word that follows
    // is a File target, so in "2>&1" the "1" is dropped too.
    if (s == '>' || s == '&' || s == '|' || (c == '<' && s == '>')) ++p;
    redirect_ = Redirect::File;
    return p;
  }

  // After the line feed at p, the bodies of the here-documents opened on that line.
  std::size_t heredocs(std::size_t p) {
    if (pending_.empty()) return p;
    std::size_t q = p + 1;
    for (auto& doc : pending_) {
      const std::size_t start = q;
      std::size_t end = q;
      bool closed = false;
      while (q < n_) {
        std::size_t e = t_.find('\n', q);
        if (e == std::string_view::npos) e = n_;
        std::string_view line = t_.substr(q, e - q);
        // Leading tabs are removed only for the comparison; the body is taken from the unchanged
        // text.
        if (doc.stripTabs) line.remove_prefix(std::min(line.find_first_not_of('\t'), line.size()));
        q = e + 1;
        if (line == doc.delimiter) {
          closed = true;
          break;
        }
        // The last line may lack a newline, making q = n_ + 1, so end is capped at n_.
        end = std::min(q, n_);
      }
      // With no delimiter line, the rest of the text becomes the body.
      if (!closed) incomplete();
      if (doc.token && !measuring()) {
        std::string body(t_.substr(start, end - start));
        if (!doc.quoted) {
          // An unquoted delimiter leaves expansions and command substitutions active.
          Lexer reader(body, ctx_, out_, level_, true);
          reader.dquote(0, kWholeText);
          body = reader.take_word();
        }
        out_->tokens[*doc.token].text = std::move(body);
      }
    }
    pending_.clear();
    // When the text is exhausted, last() makes the lex loop stop.
    return q >= n_ ? last() : q - 1;
  }

  std::string_view t_;
  std::size_t n_;
  Context& ctx_;
  Reading* out_;  // null: only measuring where a substitution ends
  int level_;
  bool body_;  // reading a here-document body: "$@" joins its words
  // Read only for measuring lexers, by substitution_end.
  bool complete_ = true;

  std::string w_;
  bool in_word_ = false;
  bool quoted_ = false;  // the word has quotes or escapes
  bool plain_ = true;    // ... or expansions
  // Decides what word_end does with the next word.
  Redirect redirect_ = Redirect::None;
  // True where a NAME=value word counts as an assignment.
  bool command_start_ = true;
  bool exporting_ = false;
  // Delimiters seen on the current line, waiting for the next line feed.
  std::vector<PendingHereDoc> pending_;
};

}  // namespace

// The caller's context keeps the assignments made on the line and the reduced allowance.
Reading read_shell(std::string_view text, Context& context) {
  Reading reading;
  Lexer lexer(text, context, &reading, 0);
  lexer.lex(0, false);
  return reading;
}

}  // namespace kestrane::install::shell
