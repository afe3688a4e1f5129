// Which block kernels this build can compile, and the instructions of those chosen at run time.
// Every macro is defined, as 0 or 1, so that a misspelt name is an error (-Wundef) rather than a
// silent 0.
#pragma once

// SSE2 is part of x86-64 itself: a build that has it runs it on every x86-64 processor, so it
// needs no detection at run time.
#if defined(__SSE2__)
#define STAIRCASE_HAVE_SSE2 1
#else
#define STAIRCASE_HAVE_SSE2 0
#endif

// AVX2 with BMI1, BMI2 and POPCNT is compiled for the functions that carry STAIRCASE_TARGET_AVX2
// only, and run only where the processor says it has them: x86-64 with GCC or Clang, which have
// the attribute. The instructions are listed once, in STAIRCASE_AVX2_FEATURES(F), which applies
// F to each name: the target attribute, the run-time check and the names printed are all made
// from it.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define STAIRCASE_HAVE_AVX2 1
#define STAIRCASE_AVX2_FEATURES(F) F("avx2") F("bmi") F("bmi2") F("popcnt")
#define STAIRCASE_TARGET_AVX2 \
  __attribute__((target("sse2" STAIRCASE_AVX2_FEATURES(STAIRCASE_FEATURE_IN_TARGET))))
#else
#define STAIRCASE_HAVE_AVX2 0
#endif

// AVX-512 (F, BW, DQ, VL, VBMI, VBMI2) with the AVX2 kernel's instructions, in the same way: for
// the functions that carry STAIRCASE_TARGET_AVX512, run only where the processor (and the operating
// system, which must save the 512-bit registers) says it has them all.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define STAIRCASE_HAVE_AVX512 1
#define STAIRCASE_AVX512_FEATURES(F) \
  F("avx2")                          \
  F("bmi")                           \
  F("bmi2")                          \
  F("popcnt")                        \
  F("avx512f") F("avx512bw") F("avx512dq") F("avx512vl") F("avx512vbmi") F("avx512vbmi2")
#define STAIRCASE_TARGET_AVX512 \
  __attribute__((target("sse2" STAIRCASE_AVX512_FEATURES(STAIRCASE_FEATURE_IN_TARGET))))
#else
#define STAIRCASE_HAVE_AVX512 0
#endif

// How a feature list becomes a target attribute's string (",avx2,bmi..."), a check at run time
// that clears `has_all` unless the processor has each, and a name to print (" avx2 bmi ...").
#define STAIRCASE_FEATURE_IN_TARGET(name) "," name
#define STAIRCASE_KEEP_IF_PROCESSOR_HAS(name) \
  has_all = has_all && __builtin_cpu_supports(name) != 0;
#define STAIRCASE_FEATURE_NAME(name) " " name

// The scan of a batch eight values at a time (scanning/window_avx512.hpp) needs AVX-512
// Foundation, DQ (byte-wide mask registers) and CD (conflict detection), BMI1 and POPCNT: compiled
// for the functions that carry STAIRCASE_TARGET_AVX512_SCAN only and run only where the processor
// has them, as for AVX2.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define STAIRCASE_HAVE_AVX512_SCAN 1
#define STAIRCASE_AVX512_SCAN_FEATURES(F) \
  F("avx512f") F("avx512dq") F("avx512cd") F("bmi") F("popcnt")
#define STAIRCASE_TARGET_AVX512_SCAN \
  __attribute__((target("sse2" STAIRCASE_AVX512_SCAN_FEATURES(STAIRCASE_FEATURE_IN_TARGET))))
#else
#define STAIRCASE_HAVE_AVX512_SCAN 0
#endif
