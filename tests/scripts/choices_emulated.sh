#!/usr/bin/env bash
# choices_emulated.sh QEMU PROGRAM: runs tests/choices.cpp's program here and on emulated
# processors that lack AVX-512 (qemu's most capable, "max") and AVX2 too (qemu64). On each it must
# exit 0, every choice it took counting right, and refuse what the processor lacks: a kernel or a
# scan taken there would end it by SIGILL (status 132).
set -euo pipefail
qemu="$1"
program="$2"
failures=0

run() {  # run PROCESSOR REFUSED..., the program under qemu unless PROCESSOR is "this"
  local cpu="$1" status=0 out refused
  shift
  if [[ "$cpu" == this ]]; then
    out="$("$program" 2>&1)" || status=$?
  else
    out="$("$qemu" -cpu "$cpu" "$program" 2>&1)" || status=$?
  fi
  echo "--- $cpu (status $status)"
  echo "$out"
  if ((status != 0)); then
    echo "FAIL on $cpu: status $status"
    failures=$((failures + 1))
  fi
  for refused in "$@"; do
    if ! grep -q "^$refused: refused: " <<<"$out"; then
      echo "FAIL on $cpu: $refused was not refused"
      failures=$((failures + 1))
    fi
  done
}

run this
run max "kernel avx512" "scan window"
run qemu64 "kernel avx512" "kernel avx2" "scan window"
((failures == 0)) || { echo "$failures failures"; exit 1; }
echo "every processor refused what it lacks"
