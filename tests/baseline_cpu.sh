#!/usr/bin/env bash
# Runs the program on the oldest x86-64 processor qemu emulates (no SSSE3, POPCNT or AVX2) and
# on this one: the counts must agree. The emulated run takes the kernels every x86-64 has, so
# any instruction of a kernel chosen at run time that leaked into the common code would stop it.
set -euo pipefail
qemu="$1"
program="$2"
failures=0

check() {  # check NAME, input on standard input
  local name="$1" input native emulated
  input="$(cat)"
  native="$("$program" <<<"$input")"
  emulated="$("$qemu" -cpu qemu64 "$program" <<<"$input" 2>&1)" || true
  if [[ "$native" != "$emulated" ]]; then
    echo "FAIL $name: $native here, '$emulated' on the baseline processor"
    failures=$((failures + 1))
  else
    echo "ok   $name: $native"
  fi
}

printf '5\n1 2 1 0 1\n' | check "worked example"
# Numbers of 1 to 18 digits with either sign, drawn from a pool so that the scan finds matches.
awk 'BEGIN {
  srand(7)
  for (k = 0; k < 300; k++) {
    digits = 1 + int(rand() * 18)
    s = (rand() < 0.5 ? "-" : "") (1 + int(rand() * 9))
    for (j = 1; j < digits; j++) s = s int(rand() * 10)
    pool[k] = s
  }
  print 30000
  for (i = 0; i < 30000; i++) printf "%s%s", pool[int(rand() * 300)], (i % 5 == 4 ? "\n" : " ")
}' | check "long numbers"
awk 'BEGIN { print 40000; for (i = 0; i < 40000; i++) print i % 10 }' | check "single digits"
exit "$failures"
