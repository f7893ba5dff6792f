#pragma once
// Passing an error on: the one shape every fallible step takes.
//
//   KESTRANE_TRY(write_file_atomic(path, text));     // std::expected<void, E>, or any value dropped
//   KESTRANE_TRY_AS(doc, parse_json(text));          // `doc` holds the expected; use *doc after
//
// Both return std::unexpected(error) from the enclosing function when the step failed.
#include <expected>
#include <utility>

#define KESTRANE_TRY(expr)                                             \
  do {                                                                 \
    if (auto kestrane_try_result_ = (expr); !kestrane_try_result_)     \
      return std::unexpected(std::move(kestrane_try_result_).error()); \
  } while (false)

#define KESTRANE_TRY_AS(name, expr) \
  auto name = (expr);               \
  if (!name) return std::unexpected(std::move(name).error())
