#pragma once
// Which built-in module rules have a chance in a text, told from the text alone (the
// conditions of rules/modules.hpp), so that a commit's scan loads only the rules that
// may match and hands ast-grep only the files one of them may match in.
#include <string_view>
#include <vector>

namespace kestrane::structural {

// The ids among `ids` whose condition holds in `text`, in their order. A text that is not
// valid UTF-8 gives every id (it is not read here).
std::vector<std::string_view> rules_with_a_chance(std::string_view text, const std::vector<std::string_view>& ids);

// Whether `text` may hold a call it(...) or test(...) whose second argument holds none of
// test-no-assertion's assertion words. The arguments are found by brackets, skipping
// strings, template literals, comments and regular expression literals; a call whose
// arguments cannot be told apart counts as one that may.
bool may_hold_unasserted_test(std::string_view text);

// Whether `text` may hold one of test-tautology's assertions: expect(x) followed by
// .toBe, .toEqual or .toStrictEqual of the same text (white space aside), expect of a
// literal (true, false, null, undefined), assert(true), assert.ok(true), or an assert
// method given the same text twice. An argument with a comment in it, or brackets that
// do not close, counts as one that may.
bool may_hold_self_comparison(std::string_view text);

}  // namespace kestrane::structural
