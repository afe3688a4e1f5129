#!/usr/bin/env bash
# The README's C++ programs, as a reader pastes them: each fenced block after the line
# `<!-- compiled by the readme-snippets test -->` is built against the library with
# -Wall -Wextra -Werror, run, and its output (lines joined by spaces) compared with its last line's
# comment `// prints: ...`. A C++ block with neither that line nor `<!-- not compiled: REASON -->`
# before it fails the test, so that no new one goes unchecked by oversight.
# Usage: tests/scripts/readme_snippets.sh README CXX flags=FLAGS link-flags=FLAGS INCLUDE LIBRARY
#        [LAUNCHER...]
set -euo pipefail
readme="$1" cxx="$2" flags="${3#flags=}" link_flags="${4#link-flags=}" include="$5" library="$6"
shift 6
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

awk -v work="$work" '
  /^<!-- compiled by the readme-snippets test -->$/ { marked = 1; next }
  /^<!-- not compiled: .+ -->$/ { excused = 1; next }
  marked && /^```cpp$/ { inside = 1; marked = 0; file = sprintf("%s/snippet-%d.cpp", work, ++n); next }
  /^```cpp$/ && !excused { printf "line %d: a C++ block without a marker before it\n", NR; bad = 1 }
  inside && /^```$/ { inside = 0; close(file); next }
  inside { print > file; next }
  { marked = 0; excused = 0 }
  END { exit bad }
' "$readme" || exit 1
mapfile -t snippets < <(find "$work" -name 'snippet-*.cpp' | sort -V)
((${#snippets[@]} > 0)) || { echo "no marked snippet in $readme"; exit 1; }

status=0
for snippet in "${snippets[@]}"; do
  name="$(basename "$snippet" .cpp)"
  # shellcheck disable=SC2086 # the flags are words
  if ! "$cxx" $flags -std=c++20 -Wall -Wextra -Werror -I "$include" "$snippet" "$library" -pthread \
    $link_flags -Wl,-rpath,"$(dirname "$library")" -o "$work/$name" 2> "$work/$name.log"; then
    echo "$name does not build warning-free:"
    cat -n "$snippet"
    cat "$work/$name.log"
    status=1
    continue
  fi
  expected="$(sed -n 's|.*// prints: ||p' "$snippet" | tail -n 1)"
  got="$("$@" "$work/$name" | paste -sd ' ')" || { echo "$name fails"; status=1; continue; }
  if [[ "$got" != "$expected" ]]; then
    echo "$name prints '$got', where its comment says '$expected'"
    status=1
  else
    echo "$name builds warning-free and prints $got"
  fi
done
exit "$status"
