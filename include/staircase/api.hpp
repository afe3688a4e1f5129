// What the shared library exports. The library is built with hidden visibility: the classes and
// functions of the public headers carry STAIRCASE_API, and nothing else, none of its internals, is
// part of its ABI.
//
// Every public name lives in the inline namespace staircase::v3, named for the major version:
// code says staircase::count, and the linker sees staircase::v3::count, so a program built
// against the headers of another major version fails to link here instead of mixing layouts.
// Declare nothing in namespace staircase yourself; include the headers.
#pragma once

// g++ 12 and clang 14 default to earlier standards; say so before their errors do.
#if __cplusplus < 202002L
#error "staircase's headers need C++20 or later: compile with -std=c++20"
#endif

#if defined(__GNUC__) || defined(__clang__)
#define STAIRCASE_API __attribute__((visibility("default")))
#else
#define STAIRCASE_API
#endif
