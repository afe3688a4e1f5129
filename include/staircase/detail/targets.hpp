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
