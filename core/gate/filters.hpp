#pragma once
// Files whose git attributes name a filter (LFS and the like) are stored as the filter's
// clean side, a pointer, while the compiler reads the checked-out side. A commit run
// checks them as the filter produces them (`git cat-file --filters`), and refuses one
// whose filter cannot run here with a blocking finding that says so.
#include <map>
#include <string>
#include <vector>

#include "core/config.hpp"
#include "core/rules/violation.hpp"
#include "core/util/text_source.hpp"

namespace kestrane {

struct FilteredCandidates {
  std::map<std::string, std::string> texts;  // candidate -> what its filter produces
  std::vector<Violation> refused;            // candidates whose filter cannot run
};

// `objects` names the object a candidate's content is (a link's target), else the index's
// entry (`commit` empty) or `commit`'s is used. Attributes come from the index for a
// staged run and from `commit` for a range. A staged run without any attributes file
// where git would read one asks nothing of git. A staged file
// whose filter is not configured here at all was staged as it was (no clean side ran)
// and is checked as stored; a range's file with no smudge side here is refused.
FilteredCandidates apply_filters(const std::vector<std::string>& candidates, const Config& config,
                                 const std::string& commit, const std::map<std::string, std::string>& objects);

// Another source's texts with some replaced by fixed ones.
class ReplacedTexts final : public util::TextSource {
 public:
  ReplacedTexts(util::TextSource& inner, const std::map<std::string, std::string>& texts)
      : inner_(inner), texts_(texts) {}
  std::optional<std::string> read(const std::string& path) override;
  bool read_blocks(const std::string& path, const std::function<void(std::string_view)>& consume) override;

 private:
  util::TextSource& inner_;
  const std::map<std::string, std::string>& texts_;
};

}  // namespace kestrane
