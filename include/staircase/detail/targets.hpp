// Which block kernels this build can compile. Every macro is defined, as 0 or 1, so that a
// misspelt name is an error (-Wundef) rather than a silent 0.
#pragma once

// SSE2 is part of x86-64 itself: a build that has it runs it on every x86-64 processor, so it
// needs no detection at run time.
#if defined(__SSE2__)
#define STAIRCASE_HAVE_SSE2 1
#else
#define STAIRCASE_HAVE_SSE2 0
#endif

// AVX2 (with BMI1, BMI2 and POPCNT, which every processor with AVX2 has) is compiled for the
// functions that carry STAIRCASE_TARGET_AVX2 only, and run only where the processor says it
// has them (supported_kernels()). x86-64 with GCC or Clang, which have the attribute.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define STAIRCASE_HAVE_AVX2 1
#define STAIRCASE_TARGET_AVX2 __attribute__((target("avx2,bmi,bmi2,popcnt")))
#else
#define STAIRCASE_HAVE_AVX2 0
#endif
