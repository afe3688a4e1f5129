#!/usr/bin/env bash
# Prints each test of the last ctest run in BUILD_DIR that was skipped, with its reason: ctest's
# summary names them only.
# Usage: tests/scripts/skipped.sh BUILD_DIR
set -euo pipefail
log="$1/Testing/Temporary/LastTest.log"
[[ -f "$log" ]] || { echo "no ctest run in $1"; exit 2; }
awk '
  /^"[^"]*" start time:/ { name = $0; sub(/^"/, "", name); sub(/" start time:.*/, "", name) }
  /^skipped: / { reason = $0; sub(/^skipped: /, "", reason); print "skipped " name ": " reason }
' "$log"
