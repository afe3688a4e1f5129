#!/usr/bin/env bash
# Runs the program on the oldest x86-64 processor qemu emulates (no SSSE3, POPCNT or AVX2), on
# Nehalem (SSE4.2 and POPCNT, no AVX), on qemu's most capable one (AVX2, but no AVX-512) and on
# this one: each must print the count each input has. The emulated runs take the kernels those
# processors have, so any instruction of a kernel chosen at run time that leaked into the common
# code, or a kernel picked that the processor lacks (AVX2 on the first two, AVX-512 on the
# third), would stop them.
set -euo pipefail
qemu="$1"
program="$2"
failures=0

check() {  # check NAME EXPECTED, input on standard input
  local name="$1" expected="$2" input got cpu
  input="$(cat)"
  got="$("$program" <<<"$input" 2>&1)" || true
  report "$name" "$expected" "$got" "this processor"
  for cpu in qemu64 Nehalem max; do
    got="$("$qemu" -cpu "$cpu" "$program" <<<"$input" 2>&1)" || true
    report "$name" "$expected" "$got" "$cpu"
  done
}

report() {  # report NAME EXPECTED GOT PROCESSOR
  if [[ "$3" != "$2" ]]; then
    echo "FAIL $1 on $4: printed '$3', expected $2"
    failures=$((failures + 1))
  else
    echo "ok   $1 on $4: $3"
  fi
}

# Numbers of 1 to 18 digits with either sign, drawn from a pool so that the scan finds matches.
# A Lehmer generator in exact integer arithmetic: every awk makes the same input.
long_numbers() {
  awk 'BEGIN {
    x = 7
    for (k = 0; k < 300; k++) {
      x = (x * 48271) % 2147483647; digits = 1 + x % 18
      x = (x * 48271) % 2147483647; s = (x % 2 ? "-" : "")
      x = (x * 48271) % 2147483647; s = s (1 + x % 9)
      for (j = 1; j < digits; j++) { x = (x * 48271) % 2147483647; s = s (x % 10) }
      pool[k] = s
    }
    print 30000
    for (i = 0; i < 30000; i++) {
      x = (x * 48271) % 2147483647
      printf "%s%s", pool[x % 300], (i % 5 == 4 ? "\n" : " ")
    }
  }'
}

# Fed from process substitutions, not pipes: check runs in this shell and keeps its count.
check "worked example" 3 < <(printf '5\n1 2 1 0 1\n')
check "long numbers" 29323 < <(long_numbers)
check "single digits" 36000 < <(awk 'BEGIN { print 40000; for (i = 0; i < 40000; i++) print i % 10 }')
((failures == 0))
