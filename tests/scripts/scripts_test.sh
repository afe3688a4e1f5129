#!/usr/bin/env bash
# Tests the test scripts that judge the program from outside: baseline_cpu.sh and memcheck.sh,
# run against stand-ins for the emulator and for valgrind, and for the program, that fail in
# exactly one place. With nothing failed each script must pass; with one processor model, one
# check on one processor model, or one check of memcheck, failed in any of the ways the real
# tools fail, it must fail. The processors
# baseline_cpu.sh runs the program on must be those docs/design.md names.
# Usage: scripts_test.sh SOURCE_DIR PROGRAM, where PROGRAM is a build of the program that runs here.
set -euo pipefail
source="$1" program="$2"
scripts="$source/tests/scripts"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
  echo "FAIL $*"
  failures=$((failures + 1))
}

# What goes wrong where: "WHERE HOW [NTH]", written before each run of a script. WHERE is a
# processor model, "here" (the program run without the emulator) or a run's number; HOW says
# what the stand-in does there; NTH, where given, limits it to the program's NTH run on that
# processor model, one check of the script.
plan() { echo "$*" >"$work/plan"; }

# The program: the real one, unless the plan puts a fault on the processor it runs on (named by
# the stand-in emulator in STAND_IN_CPU), where it stops as on an illegal instruction or prints
# a count one too high. Each run notes its processor model, so that it knows its number there.
cat >"$work/program" <<EOF
#!/usr/bin/env bash
real=$(printf '%q' "$program")
plan="$work/plan"
runs="$work/program-runs"
EOF
cat >>"$work/program" <<'EOF'
read -r where how nth <"$plan"
cpu="${STAND_IN_CPU:-here}"
echo "$cpu" >>"$runs"
run="$(grep -cxF -- "$cpu" "$runs")"
status=0
out="$("$real")" || status=$?
if [[ "$where" == "$cpu" && ( -z "$nth" || "$nth" == "$run" ) ]]; then
  case "$how" in
    illegal) echo "Illegal instruction" >&2; exit 132 ;;
    wrong) echo "$((out + 1))"; exit "$status" ;;
  esac
fi
[[ -z "$out" ]] || echo "$out"
exit "$status"
EOF

# The emulator: `-cpu MODEL PROGRAM`; notes the model and runs the program here.
cat >"$work/qemu" <<EOF
#!/usr/bin/env bash
log="$work/cpus"
EOF
cat >>"$work/qemu" <<'EOF'
[[ "$1" == -cpu && $# -eq 3 ]] || { echo "stand-in qemu: expected -cpu MODEL PROGRAM" >&2; exit 2; }
echo "$2" >>"$log"
STAND_IN_CPU="$2" exec "$3"
EOF

# valgrind's memcheck: `OPTIONS... PROGRAM`, numbering its runs. On the run the plan names it
# finds what HOW says and reports it as valgrind would: an error makes it exit with
# --error-exitcode (the program's own status without that option); a leak counts as an error
# only with --leak-check=full and --errors-for-leak-kinds naming definite leaks or all; "wrong"
# spoils the program's output.
cat >"$work/valgrind" <<EOF
#!/usr/bin/env bash
runs="$work/runs"
plan="$work/plan"
EOF
cat >>"$work/valgrind" <<'EOF'
error_status="" full=no kinds=""
while [[ "$1" == -* ]]; do
  case "$1" in
    --error-exitcode=*) error_status="${1#*=}" ;;
    --leak-check=full) full=yes ;;
    --errors-for-leak-kinds=*) kinds="${1#*=}" ;;
  esac
  shift
done
echo run >>"$runs"
run="$(wc -l <"$runs")"
read -r where how <"$plan"
status=0
out="$("$@")" || status=$?
if [[ "$where" == "$run" ]]; then
  case "$how" in
    wrong) out="${out}9" ;;
    error) echo "==1== Invalid read of size 8" >&2; status="${error_status:-$status}" ;;
    leak)
      echo "==1== 8 bytes in 1 blocks are definitely lost" >&2
      if [[ "$full" == yes && "$kinds" =~ (^|,)(all|definite)(,|$) ]]; then
        status="${error_status:-$status}"
      fi
      ;;
  esac
fi
[[ -z "$out" ]] || echo "$out"
exit "$status"
EOF
chmod +x "$work/program" "$work/qemu" "$work/valgrind"

# Runs SCRIPT with the stand-ins; says whether it passed, its output in $work/out.
passes() {  # passes SCRIPT TOOL
  rm -f "$work/cpus" "$work/runs" "$work/program-runs"
  bash "$scripts/$1" "$work/$2" "$work/program" >"$work/out" 2>&1
}

# baseline_cpu.sh: nothing failed, then each processor it runs on failed in each way.
plan nowhere none
passes baseline_cpu.sh qemu || { fail "baseline_cpu.sh with nothing failed:"; cat "$work/out"; }
mapfile -t models < <(sort -u "$work/cpus")
baseline_checks="$(grep -cxF here "$work/program-runs")"
((baseline_checks > 1)) || fail "baseline_cpu.sh ran $baseline_checks checks, not several"
documented="$(grep -o -- '-cpu [A-Za-z0-9_.-]*' "$source/docs/design.md" | cut -d' ' -f2 | sort -u)"
if [[ "$(printf '%s\n' "${models[@]}")" != "$documented" ]]; then
  fail "baseline_cpu.sh runs the processors '${models[*]}', docs/design.md names '$(echo $documented)'"
fi
[[ -n "$documented" ]] || fail "docs/design.md names no processor with -cpu"
for where in here "${models[@]}"; do
  for how in illegal wrong; do
    plan "$where" "$how"
    if passes baseline_cpu.sh qemu; then
      fail "baseline_cpu.sh passed with the program stopped or wrong ($how) on $where"
    fi
    # One check alone on that processor: one failure among all the script's checks.
    for ((check = 1; check <= baseline_checks; check++)); do
      plan "$where" "$how" "$check"
      if passes baseline_cpu.sh qemu; then
        fail "baseline_cpu.sh passed with check $check of $baseline_checks alone stopped or" \
          "wrong ($how) on $where"
      fi
    done
  done
done

# memcheck.sh: nothing found, then each check's run found an error, a leak, or a wrong output.
plan nowhere none
passes memcheck.sh valgrind || { fail "memcheck.sh with nothing found:"; cat "$work/out"; }
checks="$(wc -l <"$work/runs")"
((checks > 0)) || fail "memcheck.sh ran no check"
for ((run = 1; run <= checks; run++)); do
  for how in error leak wrong; do
    plan "$run" "$how"
    if passes memcheck.sh valgrind; then
      fail "memcheck.sh passed with run $run of $checks found to have: $how"
    fi
  done
done

echo "baseline_cpu.sh on ${#models[@]} processors and here, $baseline_checks checks each," \
  "memcheck.sh on $checks checks:" \
  "$failures failures let through"
((failures == 0))
