#!/usr/bin/env bash
# Prints each test of the last ctest run in BUILD_DIR that did not run, with its reason: ctest's
# summary names them only. Reported are the tests registered as skipped (their output says
# "skipped: REASON"), GoogleTest's own skips (GTEST_SKIP, whose message is the reason),
# disabled tests, and tests whose program or required file was not found.
# Usage: tests/scripts/skipped.sh BUILD_DIR
set -euo pipefail
log="$1/Testing/Temporary/LastTest.log"
[[ -f "$log" ]] || { echo "no ctest run in $1"; exit 2; }
awk '
  /^Unable to find / { unable = $0 }
  /^[0-9]+\/[0-9]+ Testing: / { name = $0; sub(/^[0-9]+\/[0-9]+ Testing: /, "", name);
                                 missing = unable; unable = ""; in_skip = 0 }
  /^Command: / {
    if (missing != "") print "not run " name ": " missing
    else if ($0 == "Command: \"\"") print "disabled " name ": its DISABLED property is set"
  }
  /^skipped: / { reason = $0; sub(/^skipped: /, "", reason); print "skipped " name ": " reason }
  # GoogleTest: "FILE:LINE: Skipped", the message on the lines after it, then "[  SKIPPED ]".
  in_skip && /^\[  SKIPPED \]/ {
    print "skipped " name ": " (reason == "" ? "GTEST_SKIP without a message" : reason)
    in_skip = 0
    next
  }
  in_skip { reason = (reason == "" ? $0 : reason "; " $0); next }
  /: Skipped$/ { in_skip = 1; reason = "" }
' "$log"
