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
# The same, each run longer than the prefix minima a block's summary keeps: read on from the
# blocks' texts.
{ echo 120000; for _ in $(seq 3); do seq 40000 -1 1; done; } >"$work/same-long-fall.txt"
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

# Bad command lines: refused with status 2, a message on standard error that names the example
# and says how to call it, and nothing on standard output. The arguments of a case, split at '|'.
bad_for_all=("" "$work/sample.txt|$work/sample.txt|3|4")
bad_workers=("$work/sample.txt|0" "$work/sample.txt|x" "$work/sample.txt|3x" "$work/sample.txt|-1"
  "$work/sample.txt|" "$work/sample.txt| 3" "$work/sample.txt|99999999999" "$work/sample.txt|1025")
for example in "$@"; do
  cases=("${bad_for_all[@]}")
  if [[ "$(basename "$example")" == *fork-pieces* ]]; then
    cases+=("${bad_workers[@]}")
  else
    cases+=("$work/sample.txt|2")
  fi
  for case in "${cases[@]}"; do
    args=()
    [[ -n "$case" ]] && IFS='|' read -r -a args <<<"$case|"
    status=0
    out="$("${launch[@]}" "$example" "${args[@]}" 2>"$work/stderr")" || status=$?
    name="$(basename "$example") ${args[*]#"$work/"}"
    if [[ "$status" != 2 || -n "$out" ]]; then
      echo "$name: status $status, output '$out' (expected status 2 and no output)"
      failed=1
    elif ! grep -q '^usage: ' "$work/stderr" || [[ "$(wc -l <"$work/stderr")" != 2 ]]; then
      echo "$name: refused without its two lines (the problem, the usage): $(cat "$work/stderr")"
      failed=1
    fi
  done
done
[[ "$failed" == 0 ]] && echo "the examples print what the program prints on every input, and refuse bad arguments with status 2"
exit "$failed"
