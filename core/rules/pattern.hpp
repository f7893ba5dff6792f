#pragma once
// The rule record of the packs and the UX sub-module record.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrane::regex {
class CompiledPattern;
}

namespace kestrane::rules {

struct Pattern {
  std::string id;
  std::string severity;
  std::string pattern;  // regular expression in the packs' JavaScript-like dialect
  std::string resolution;
  std::optional<std::string> title;
  std::optional<std::string> description;
  std::optional<std::string> category;
  std::optional<std::string> flags;
  std::optional<std::string> canary;
  std::optional<std::vector<std::string>> negativeCanary;
  std::optional<std::vector<std::string>> includeGlobs;
  std::optional<std::vector<std::string>> excludeGlobs;
  std::optional<std::uint32_t> minFiles;
  // The pattern compiled by rule resolution, shared read-only by everything that matches
  // it in the run; null for a rule that did not come through resolution.
  std::shared_ptr<const regex::CompiledPattern> compiled;
};

struct UxPack {
  std::string defaultSeverity;
  std::vector<std::string> astIds;
  std::vector<Pattern> regex;
};

}  // namespace kestrane::rules
