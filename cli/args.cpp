#include "cli/args.hpp"

#include <algorithm>

namespace kestrane::cli {
namespace {

constexpr std::string_view kValueFlags[] = {"--config", "--file",       "--diff",  "--tier", "--format",
                                            "--by",     "--since-days", "--since", "--agent"};

bool takes_value(std::string_view arg) {
  return std::find(std::begin(kValueFlags), std::end(kValueFlags), arg) != std::end(kValueFlags);
}

// Calls `visit(index)` for every argument after the program path that stands on its own
// (is not a flag's value), until it returns true; gives that index, or args.size().
template <typename Visit>
std::size_t find_own(const Args& args, Visit visit) {
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (visit(i)) return i;
    if (takes_value(args[i])) ++i;
  }
  return args.size();
}

}  // namespace

std::span<const std::string_view> value_flags() { return kValueFlags; }

bool has_word(const Args& args, std::string_view word) {
  return find_own(args, [&](std::size_t i) { return args[i] == word; }) < args.size();
}

std::optional<std::string> flag_value(const Args& args, std::string_view flag) {
  const std::size_t i = find_own(args, [&](std::size_t i) { return args[i] == flag; });
  if (i + 1 >= args.size()) return std::nullopt;
  return args[i + 1];
}

std::optional<std::string> first_word(const Args& args) {
  const std::size_t i = find_own(args, [&](std::size_t i) { return !args[i].starts_with('-'); });
  if (i >= args.size()) return std::nullopt;
  return args[i];
}

}  // namespace kestrane::cli
