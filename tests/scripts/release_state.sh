#!/usr/bin/env bash
# The version's release state, as the build, the manual and the changelog each tell it, agrees:
# either unreleased (STAIRCASE_RELEASE_DATE "unreleased", the changelog's newest section
# "## [Unreleased]" naming the version, no section of that version yet, the manual dated
# "unreleased") or released on DATE (the changelog's newest section "## [VERSION] - DATE", the
# manual dated DATE).
# Usage: release_state.sh CHANGELOG MANUAL VERSION DATE
set -euo pipefail
changelog="$1" manual="$2" version="$3" date="$4"

newest="$(grep -m1 '^## ' "$changelog")"
th="$(grep -m1 '^\.TH ' "$manual")"
[[ "$th" == *"\"staircase $version\""* ]] || { echo "the manual is not of $version: $th"; exit 1; }
if [[ "$date" == unreleased ]]; then
  [[ "$newest" == "## [Unreleased]" ]] ||
    { echo "$version is unreleased, but the changelog's newest section is '$newest'"; exit 1; }
  awk '/^## / { n++ } n == 1' "$changelog" | grep -q "^Version $version" ||
    { echo "the changelog's Unreleased section does not say it is version $version"; exit 1; }
  ! grep -q "^## \[$version\]" "$changelog" ||
    { echo "$version is unreleased, but the changelog has a section of its release"; exit 1; }
  [[ "$th" == ".TH STAIRCASE 1 unreleased "* ]] ||
    { echo "$version is unreleased, but the manual is dated: $th"; exit 1; }
  echo "$version: unreleased, in the build, the changelog and the manual"
else
  [[ "$date" =~ ^[0-9]{4}-[0-9]{2}-[0-9]{2}$ ]] || { echo "not a date: '$date'"; exit 1; }
  [[ "$newest" == "## [$version] - $date" ]] ||
    { echo "$version was released on $date, but the changelog's newest section is '$newest'"; exit 1; }
  [[ "$th" == ".TH STAIRCASE 1 $date "* ]] ||
    { echo "$version was released on $date, but the manual is dated: $th"; exit 1; }
  echo "$version: released on $date, in the build, the changelog and the manual"
fi
