#include "core/audit/inputs.hpp"

#include "core/enumerate.hpp"
#include "core/util/fs.hpp"
#include "core/util/paths.hpp"

namespace kestrane::audit {

AuditInputs gather_inputs(const Config& config, std::uint32_t window) {
  AuditInputs inputs;
  inputs.window = window;
  inputs.candidates = list_candidates(CandidateRequest{.mode = CandidateMode::All, .filePath = {}}, config);
  for (const auto& path : inputs.candidates)
    if (auto text = util::read_text_file(util::join(config.root, path))) inputs.contents.emplace(path, std::move(*text));
  inputs.history = read_history(config.root, window);
  inputs.churnWindow = churn_of(inputs.history);
  inputs.churn30 = churn(config.root, 30);
  return inputs;
}

}  // namespace kestrane::audit
