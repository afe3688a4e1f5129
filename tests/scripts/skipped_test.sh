#!/usr/bin/env bash
# tests/scripts/skipped.sh against ctest itself: on a project whose tests do not run in every way
# ctest knows (tests/skipped_fixture), skipped.sh must name exactly the tests that ctest's
# summary lists as not run (skipped, disabled, or not run for a missing program or file), each
# with a reason, and the GoogleTest skip with its own message.
# Usage: skipped_test.sh SOURCE_DIR CXX_COMPILER
set -euo pipefail
source="$1" compiler="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

cmake -S "$source/tests/skipped_fixture" -B "$work/build" -G Ninja \
  -DCMAKE_CXX_COMPILER="$compiler" >/dev/null
cmake --build "$work/build" >/dev/null
# Tests that are not run count as failed, so ctest fails here; its summary is what is compared.
(cd "$work/build" && ctest >"$work/ctest.log" 2>&1) || true
sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (\(Skipped\|Disabled\|Not Run\))$/\1/p' "$work/ctest.log" |
  sort >"$work/expected"
bash "$source/tests/scripts/skipped.sh" "$work/build" >"$work/reported"
sed 's/^[a-z ]* \([^ :]*\): .*/\1/' "$work/reported" | sort >"$work/names"

if ! diff -u "$work/expected" "$work/names"; then
  echo "skipped.sh does not name what ctest did not run (- ctest, + skipped.sh):"
  cat "$work/reported"
  exit 1
fi
for want in "Fixture.SkipsWithAReason: this processor lacks the instructions" \
  "says-skipped: a tool is missing" "has-no-program: Unable to find executable"; do
  grep -q "$want" "$work/reported" || { echo "no '$want' in:"; cat "$work/reported"; exit 1; }
done
echo "skipped.sh names the $(wc -l <"$work/names") tests ctest did not run:"
cat "$work/reported"
