#pragma once
// The one way the program talks to git. Every call runs with core.quotePath off and
// literal pathspecs, so that paths come out and go in exactly as they are on disk.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/util/process.hpp"

namespace kestrane::git {

// `git <args>` in `dir`, with the fixed options above; `input` is fed to standard input.
util::ToolOutput run(const std::string& dir, const std::vector<std::string>& args,
                     std::optional<std::string> input = std::nullopt);

// The same within limits, for git runs that start programs a repository names (a
// filter's smudge command may hang or flood): stopped as util::ProcessOptions describes.
// With `index_file`, as run_with_index.
util::ToolOutput run_bounded(const std::string& dir, const std::vector<std::string>& args,
                             std::chrono::milliseconds time_limit, std::size_t output_limit,
                             const std::string& index_file = {});

// The same with another index: git reads and writes `index_file` instead of the one
// GIT_INDEX_FILE or the repository names.
util::ToolOutput run_with_index(const std::string& dir, const std::vector<std::string>& args,
                                const std::string& index_file);

// The same, with standard output handed to `consume` piece by piece as it arrives (the
// result's `out` stays empty).
util::ToolOutput stream(const std::string& dir, const std::vector<std::string>& args, std::optional<std::string> input,
                        const std::function<void(std::string_view)>& consume);

// `git <args>` in `dir` with the same fixed options, started for a conversation over its
// standard input and output (util::Child).
std::unique_ptr<util::Child> start(const std::string& dir, const std::vector<std::string>& args);

// Standard output decoded as UTF-8 (invalid sequences replaced), or "" when git cannot
// start or exits non-zero. For facts whose absence is harmless.
std::string text(const std::string& dir, const std::vector<std::string>& args);

// The raw standard output split at NUL bytes (output of a `-z` listing); a final empty
// piece is dropped. Empty when git fails.
std::vector<std::string> nul_fields(const std::string& dir, const std::vector<std::string>& args);
std::vector<std::string> split_nul(std::string_view bytes);

// A full object id as git prints it: 40 (SHA-1) or 64 (SHA-256) lower-case hex digits.
bool is_object_id(std::string_view text);

// The top level of the working tree that holds `dir`: git's answer with only its final
// line feed removed (a directory name may end in a space), found without git in an
// ordinary work tree (plain_top_level). nullopt outside a work tree.
std::optional<std::string> top_level(const std::string& dir);

// One line of output with its final line feed removed, or nullopt when git fails or
// prints nothing.
std::optional<std::string> single_line(const std::string& dir, const std::vector<std::string>& args);

}  // namespace kestrane::git
