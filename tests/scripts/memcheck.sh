#!/usr/bin/env bash
# Runs the program under valgrind's memcheck on a few inputs; fails on any memory error, leak
# or wrong output.
set -euo pipefail
valgrind="$1"
program="$2"
failures=0

check() {  # check NAME EXPECTED_OUTPUT EXPECTED_STATUS, input on standard input
  local name="$1" expected="$2" expected_status="$3" out status=0
  out="$("$valgrind" --quiet --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=all \
    "$program" 2>/dev/null)" || status=$?
  if [[ "$out" != "$expected" || "$status" != "$expected_status" ]]; then
    echo "FAIL $name: printed '$out', status $status; expected '$expected', status $expected_status"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

# Fed from process substitutions, not pipes: check runs in this shell and keeps its count.
check "worked example" 3 0 < <(printf '5\n1 2 1 0 1\n')
check "garbage" 1 0 < <(printf '3 5x 5 5')
check "huge count" 1 0 < <(printf '1000000000000000000 5')
check "a staircase of 200000" 200000 0 < <(seq 1 200000 | sed '1i 200000')
check "the bounds" 50001 0 < <(awk 'BEGIN { print 100000; for (i = 0; i < 50000; i++) print "-9223372036854775808 9223372036854775807" }')
check "the largest value across a halved batch's middle" 15 0 \
  < <(printf '16\n5 6 7 8 9 10 11 9223372036854775807 9223372036854775807 1 2 3 4 5 6 7\n')
check "a directory" "" 1 </
((failures == 0))
