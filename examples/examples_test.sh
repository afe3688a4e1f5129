#!/usr/bin/env bash
# Runs each example on inputs and compares what it prints with what the program prints for the
# same input on standard input: the worked example, inputs large enough to be cut into pieces
# (with as many values as the count says, more, fewer, and a failed read among them), and small
# ones that take the examples' other ways.
# Usage: examples_test.sh LAUNCHER PROGRAM SAMPLE EXAMPLE...
# LAUNCHER (may be empty) starts every program, such as an emulator.
set -euo pipefail
launcher="$1" program="$2" sample="$3"
shift 3
read -r -a launch <<<"$launcher"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# COUNT values of up to 18 digits, either sign, one a line, from SEED.
values() {  # values COUNT SEED
  awk -v count="$1" -v seed="$2" 'BEGIN {
    srand(seed)
    for (i = 0; i < count; i++) {
      sign = rand() < 0.5 ? "-" : ""
      printf "%s%d%09d\n", sign, int(rand() * 1e9), int(rand() * 1e9)
    }
  }'
}

cp "$sample" "$work/sample.txt"
{ echo 100000; values 100000 1; } >"$work/exact.txt"
{ echo 99000; values 100000 2; } >"$work/more.txt"
{ echo 120000; values 100000 3; } >"$work/fewer.txt"
{ echo 100000; values 50000 4; echo 12x; values 50000 5; } >"$work/failed.txt"
{ echo 100000; values 60000 6; echo 99999999999999999999; values 40000 7; } >"$work/bound.txt"
# Shapes the plan treats apart: every block rising past the last, falling below it, the same
# falling run in every block (a question for each value), and blocks before the count's that
# hold no number.
{ echo 100000; seq 1 100000; } >"$work/rising.txt"
{ echo 100000; seq 100000 -1 1; } >"$work/falling.txt"
{ echo 60000; for _ in $(seq 20); do seq 3000 -1 1; done; } >"$work/same-fall.txt"
{ printf '%5000s' ''; echo '5 1 2 1 0 1'; } >"$work/leading-space.txt"
printf '3 5-3 2' >"$work/two-reads.txt"
printf '9223372036854775807 1 2' >"$work/huge-count.txt"
printf 'abc' >"$work/no-count.txt"
printf '' >"$work/empty.txt"

failed=0
for input in "$work"/*.txt; do
  expected="$("${launch[@]}" "$program" <"$input")"
  for example in "$@"; do
    for workers in "" 3 7; do
      # The workers are fork_pieces' second argument; the others take none.
      if [[ "$(basename "$example")" != *fork-pieces* && -n "$workers" ]]; then continue; fi
      got="$("${launch[@]}" "$example" "$input" ${workers:+"$workers"} 2>/dev/null)" || got="status $?"
      if [[ "$got" != "$expected" ]]; then
        echo "$(basename "$example") $workers on $(basename "$input"): $got, the program $expected"
        failed=1
      fi
    done
  done
done
[[ "$failed" == 0 ]] && echo "the examples print what the program prints on every input"
exit "$failed"
