// What the shared library exports. The library is built with hidden visibility: the classes and
// functions of the public headers carry STAIRCASE_API, and nothing else, none of its internals, is
// part of its ABI.
#pragma once

#if defined(__GNUC__) || defined(__clang__)
#define STAIRCASE_API __attribute__((visibility("default")))
#else
#define STAIRCASE_API
#endif
