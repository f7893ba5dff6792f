#include "cli/args.hpp"

#include <algorithm>

namespace kestrane::cli {

bool has_word(const Args& args, std::string_view word) {
  return std::any_of(args.begin(), args.end(), [&](const std::string& a) { return a == word; });
}

std::optional<std::string> flag_value(const Args& args, std::string_view flag) {
  auto it = std::find(args.begin(), args.end(), flag);
  if (it == args.end() || std::next(it) == args.end()) return std::nullopt;
  return *std::next(it);
}

}  // namespace kestrane::cli
