#pragma once
// The single reader of git objects: one `git cat-file --batch -z` per call, whatever
// the names hold (newlines included), its output parsed as it arrives so that only the
// blobs asked to be held are ever in memory.
#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/util/process.hpp"

namespace kestrane::git {

// What the batch found for one name.
struct BlobEntry {
  bool found = false;  // the name resolved to a blob
  std::string oid;     // its object id, to stream it later when not held
  std::size_t size = 0;
  std::optional<std::string> bytes;  // the content, when it was within the limits
};

// How much of the batch is kept: blobs up to `perBlob` bytes, as long as the blobs kept
// stay under `total` together. Larger ones are named by object id only.
struct HoldLimits {
  std::size_t perBlob = std::numeric_limits<std::size_t>::max();
  std::size_t total = std::numeric_limits<std::size_t>::max();
};

// Where a run's blobs come from, asked by name ("HEAD:<path>", ":0:<path>", an object
// id, ...): one git session (BlobSession), or for a staged run the index and the work
// tree first (StagedBlobs). Not for use by two threads at once.
class BlobReader {
 public:
  virtual ~BlobReader() = default;
  // As read_blob_entries below. After an answer that was cut short (git died, or printed
  // what is not an answer), every later read finds nothing.
  virtual std::vector<BlobEntry> read(const std::vector<std::string>& names, HoldLimits limits = {}) = 0;
  // Sends `names` now, so that they are looked up while the caller does other work; the
  // next read() collects the answers (and returns them when it asks the same names).
  virtual void ask_ahead(const std::vector<std::string>& names) = 0;
  // No more reads: git is told so and ends while the caller goes on.
  virtual void close() = 0;
};

// One `git cat-file --batch -z`, asked any number of times, so that the gate's own files
// and the candidates' blobs cost one git process whose start overlaps other work. It
// starts when the session is made, or with `Start::OnFirstUse` when it is first asked.
class BlobSession final : public BlobReader {
 public:
  enum class Start { Now, OnFirstUse };
  explicit BlobSession(const std::string& dir, Start start = Start::Now);
  BlobSession(const BlobSession&) = delete;
  BlobSession& operator=(const BlobSession&) = delete;
  ~BlobSession() override;

  std::vector<BlobEntry> read(const std::vector<std::string>& names, HoldLimits limits = {}) override;
  void ask_ahead(const std::vector<std::string>& names) override;
  void close() override;
  bool started() const { return child_ != nullptr; }

 private:
  util::Child& child();
  std::vector<BlobEntry> collect(const std::vector<std::string>& names, const std::optional<std::string>& input,
                                 HoldLimits limits);

  std::string dir_;
  std::unique_ptr<util::Child> child_;
  bool broken_ = false;
  std::optional<std::vector<std::string>> asked_;  // sent ahead, answers not read yet
  std::string early_;                              // answers that came while sending
};

// One entry per name (an object id, "HEAD:<path>", ":0:<path>", ...), in the order asked;
// not found for a name that is missing or not a blob, and for every name when git cannot
// run or its output breaks off.
std::vector<BlobEntry> read_blob_entries(const std::string& dir, const std::vector<std::string>& names,
                                         HoldLimits limits);

// The raw bytes of each named blob, all held; nullopt where not found.
std::vector<std::optional<std::string>> read_blobs(const std::string& dir, const std::vector<std::string>& names);

// The blob `name` (an object id or any name as above) handed to `consume` in pieces as
// git writes it. False when git fails or the bytes do not add up to `size` when given;
// pieces already handed on are then to be dropped.
bool stream_blob(const std::string& dir, const std::string& name, std::optional<std::size_t> size,
                 const std::function<void(std::string_view)>& consume);

}  // namespace kestrane::git
