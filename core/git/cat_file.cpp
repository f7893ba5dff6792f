#include "core/git/cat_file.hpp"

#include <charconv>

#include "core/git/run.hpp"

namespace kestrane::git {
namespace {

// A header line is an object id, a type and a size; anything far longer is not git.
constexpr std::size_t kMaxHeader = 4096;

// git inflates a packed object below this threshold whole in memory before writing it
// out (512 MiB by default); above it, it streams.
constexpr const char* kStreamLargeObjects = "core.bigFileThreshold=1m";

// The answers of `git cat-file --batch -z`, parsed piece by piece in the order the names
// were asked: "<oid> <type> <size>\n<content>\n" for an object, "<name> missing\n" (or
// "ambiguous") for a name git cannot resolve. The name is ours, so an unresolved one is
// recognised by its text even when it holds a line feed.
class BatchParser {
 public:
  BatchParser(const std::vector<std::string>& names, std::vector<BlobEntry>& entries, HoldLimits limits)
      : names_(names), entries_(entries), limits_(limits) {}

  // Every name answered, or the output no longer parses: nothing more to wait for.
  bool finished() const { return broken_ || index_ == names_.size(); }
  bool broken() const { return broken_; }

  void feed(std::string_view piece) {
    while (!piece.empty() && !broken_ && index_ < names_.size()) {
      if (in_body_) {
        take_body(piece);
        continue;
      }
      if (head_.empty()) {
        const std::size_t used = header(piece);
        if (used == 0) {
          head_.assign(piece);  // an unfinished header: wait for the next piece
          piece = {};
        } else {
          piece.remove_prefix(used);
        }
        continue;
      }
      const std::size_t held = head_.size();
      head_.append(piece);
      const std::size_t used = header(head_);
      if (used == 0) {
        piece = {};
        continue;
      }
      if (used <= held) {  // cannot be: the held bytes alone were not a header
        broken_ = true;
        break;
      }
      piece.remove_prefix(used - held);
      head_.clear();
    }
  }

 private:
  enum class Unresolved { No, Yes, Undecided };

  // Whether `text` starts with "<name> missing\n" or "<name> ambiguous\n"; `used` is
  // that answer's length.
  Unresolved unresolved(std::string_view text, const std::string& name, std::size_t& used) const {
    const std::size_t lead = name.size() + 1;
    if (text.size() < lead) {
      return std::string_view(name).starts_with(text.substr(0, name.size())) ? Unresolved::Undecided : Unresolved::No;
    }
    if (!text.starts_with(name) || text[name.size()] != ' ') return Unresolved::No;
    const std::string_view rest = text.substr(lead);
    bool undecided = false;
    for (std::string_view word : {std::string_view("missing\n"), std::string_view("ambiguous\n")}) {
      if (rest.starts_with(word)) {
        used = lead + word.size();
        return Unresolved::Yes;
      }
      undecided = undecided || word.starts_with(rest);
    }
    return undecided ? Unresolved::Undecided : Unresolved::No;
  }

  // Reads one answer's header from the start of `text`: the bytes it took, or 0 when
  // more bytes are needed (or the output is broken).
  std::size_t header(std::string_view text) {
    const std::string& name = names_[index_];
    std::size_t used = 0;
    switch (unresolved(text, name, used)) {
      case Unresolved::Yes: ++index_; return used;
      case Unresolved::Undecided: return 0;
      case Unresolved::No: break;
    }
    const std::size_t eol = text.find('\n');
    if (eol == std::string_view::npos) {
      broken_ = text.size() > kMaxHeader + name.size();
      return 0;
    }
    const std::string_view line = text.substr(0, eol);
    const std::size_t first = line.find(' ');
    const std::size_t last = line.rfind(' ');
    std::size_t size = 0;
    const std::string_view digits = first == std::string_view::npos ? std::string_view() : line.substr(last + 1);
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), size);
    if (first == std::string_view::npos || last == first || ec != std::errc() || end != digits.data() + digits.size() ||
        digits.empty()) {
      broken_ = true;
      return 0;
    }
    BlobEntry& entry = entries_[index_];
    entry.found = line.substr(first + 1, last - first - 1) == "blob";
    entry.oid = std::string(line.substr(0, first));
    entry.size = size;
    if (entry.found && size <= limits_.perBlob && size <= limits_.total - held_total_) {
      held_total_ += size;
      entry.bytes.emplace();
      entry.bytes->reserve(size);
    }
    in_body_ = true;
    body_left_ = size + 1;  // the content and its closing line feed
    return eol + 1;
  }

  void take_body(std::string_view& piece) {
    const std::size_t n = std::min(body_left_, piece.size());
    BlobEntry& entry = entries_[index_];
    if (entry.bytes && entry.bytes->size() < entry.size) {
      entry.bytes->append(piece.substr(0, std::min(n, entry.size - entry.bytes->size())));
    }
    piece.remove_prefix(n);
    body_left_ -= n;
    if (body_left_ == 0) {
      in_body_ = false;
      ++index_;
    }
  }

  const std::vector<std::string>& names_;
  std::vector<BlobEntry>& entries_;
  HoldLimits limits_;
  std::size_t index_ = 0;  // the name being answered
  std::string head_;       // an unfinished header carried to the next piece
  bool in_body_ = false;
  std::size_t body_left_ = 0;  // bytes of the current answer's body still to come
  std::size_t held_total_ = 0;
  bool broken_ = false;
};

}  // namespace

BlobSession::BlobSession(const std::string& dir, Start start) : dir_(dir) {
  if (start == Start::Now) child();
}

util::Child& BlobSession::child() {
  if (!child_) child_ = start(dir_, {"-c", kStreamLargeObjects, "cat-file", "--batch", "-z"});
  return *child_;
}

BlobSession::~BlobSession() = default;

namespace {

// The batch input for `names`; nullopt when a name holds a NUL, which ends a name in -z
// mode and so can be no git name.
std::optional<std::string> batch_input(const std::vector<std::string>& names) {
  std::string input;
  for (const auto& name : names) {
    if (name.find('\0') != std::string::npos) return std::nullopt;
    input += name;
    input += '\0';
  }
  return input;
}

}  // namespace

void BlobSession::ask_ahead(const std::vector<std::string>& names) {
  if (asked_ || broken_ || names.empty()) return;
  auto input = batch_input(names);
  if (!input || !child().started()) return;
  // Answers that come while the names are still being written wait for read().
  child_->pump(
      *input, [&](std::string_view piece) { early_.append(piece); }, [] { return true; });
  asked_ = names;
}

std::vector<BlobEntry> BlobSession::read(const std::vector<std::string>& names, HoldLimits limits) {
  std::vector<BlobEntry> entries(names.size());
  if (asked_) {
    // The names asked ahead are answered first, whatever is asked now.
    std::vector<std::string> asked = std::move(*asked_);
    asked_.reset();
    auto answered = collect(asked, std::nullopt, limits);
    if (asked == names) return answered;
  }
  auto input = batch_input(names);
  if (!input || names.empty() || broken_ || !child().started()) return entries;
  return collect(names, input, limits);
}

std::vector<BlobEntry> BlobSession::collect(const std::vector<std::string>& names,
                                            const std::optional<std::string>& input, HoldLimits limits) {
  std::vector<BlobEntry> entries(names.size());
  if (broken_) return entries;
  std::vector<BlobEntry> parsed(names.size());
  BatchParser parser(names, parsed, limits);
  parser.feed(early_);
  early_.clear();
  child_->pump(
      input.value_or(std::string()), [&](std::string_view piece) { parser.feed(piece); },
      [&] { return parser.finished(); });
  // An answer cut short keeps what was read whole before it, and ends the conversation:
  // what git would say next no longer lines up with the names.
  for (std::size_t i = 0; i < names.size(); ++i) {
    BlobEntry& entry = parsed[i];
    if (!entry.found) continue;
    if (entry.bytes && entry.bytes->size() != entry.size) {
      broken_ = true;
      break;
    }
    entries[i] = std::move(entry);
  }
  if (!parser.finished() || parser.broken()) broken_ = true;
  return entries;
}

void BlobSession::close() {
  if (child_) child_->close_input();
  broken_ = true;
}

std::vector<BlobEntry> read_blob_entries(const std::string& dir, const std::vector<std::string>& names,
                                         HoldLimits limits) {
  if (names.empty()) return std::vector<BlobEntry>(names.size());
  return BlobSession(dir).read(names, limits);
}

std::vector<std::optional<std::string>> read_blobs(const std::string& dir, const std::vector<std::string>& names) {
  std::vector<std::optional<std::string>> blobs(names.size());
  auto entries = read_blob_entries(dir, names, HoldLimits{});
  for (std::size_t i = 0; i < names.size(); ++i) blobs[i] = std::move(entries[i].bytes);
  return blobs;
}

bool stream_blob(const std::string& dir, const std::string& name, std::optional<std::size_t> size,
                 const std::function<void(std::string_view)>& consume) {
  std::size_t seen = 0;
  auto result =
      stream(dir, {"-c", kStreamLargeObjects, "cat-file", "blob", name}, std::nullopt, [&](std::string_view piece) {
        seen += piece.size();
        if (!size || seen <= *size) consume(piece);
      });
  return result.ok() && (!size || seen == *size);
}

}  // namespace kestrane::git
