#!/usr/bin/env bash
# What the compiler and the linker make of a caller's mistakes.
#   nodiscard: a call of Reader::next, read or read_batches whose result is dropped must not
#              build with -Werror, and must say why (nodiscard); the same call cast to void
#              builds, so the failure is the attribute's and nothing else's.
#   other-major: a program that declares the count as another major version's header would
#              (inline namespace v2 in staircase, or 2.x's plain staircase) must fail to link with this
#              library for want of that count; declared as this version's (v3), it links and
#              prints 3.
# Usage: face_compile_test.sh MODE FACE_DIR CXX flags=FLAGS link-flags=FLAGS INCLUDE... -- LIBRARY
#        [LAUNCHER...]
set -euo pipefail
mode="$1" face="$2" cxx="$3" flags="${4#flags=}" link_flags="${5#link-flags=}"
shift 5
includes=()
while [[ "$1" != -- ]]; do includes+=(-I "$1"); shift; done
library="$2"
shift 2
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
read -r -a cxx_flags <<<"$flags"
read -r -a cxx_link_flags <<<"$link_flags"
compile() {  # compile SOURCE OUTPUT DEFINES...
  local source="$1" output="$2"
  shift 2
  "$cxx" "${cxx_flags[@]}" -std=c++20 -Wall -Wextra -Werror "${includes[@]}" "$@" \
    "$source" "$library" -pthread "${cxx_link_flags[@]}" -Wl,-rpath,"$(dirname "$library")" \
    -o "$output"
}

status=0
case "$mode" in
  nodiscard)
    for read in next read read_batches; do
      compile "$face/discard.cpp" "$work/kept" -DREAD_"$read" -DKEEP >"$work/kept.log" 2>&1 ||
        { cat "$work/kept.log"; echo "$read: the call cast to void does not build"; status=1; continue; }
      if compile "$face/discard.cpp" "$work/dropped" -DREAD_"$read" >"$work/dropped.log" 2>&1; then
        echo "$read: a dropped result builds with -Werror"
        status=1
      elif ! grep -q nodiscard "$work/dropped.log"; then
        cat "$work/dropped.log"
        echo "$read: a dropped result fails, but not for nodiscard"
        status=1
      else
        echo "$read: a dropped result is refused: $(grep -m1 nodiscard "$work/dropped.log")"
      fi
    done
    ;;
  other-major)
    compile "$face/other_major.cpp" "$work/v3" -DMAJOR=v3 >"$work/v3.log" 2>&1 ||
      { cat "$work/v3.log"; echo "a program declaring staircase::v3::count does not link"; exit 1; }
    got="$("$@" "$work/v3")"
    [[ "$got" == 3 ]] || { echo "the v3 program printed '$got', expected 3"; exit 1; }
    echo "declared as staircase::v3::count: links and prints 3"
    # Another major version's inline namespace, and 2.x's headers, which had none.
    for major in v2 ""; do
      name="staircase::${major:+$major::}count"
      if compile "$face/other_major.cpp" "$work/other" ${major:+-DMAJOR=$major} \
        >"$work/other.log" 2>&1; then
        echo "a program built against $name links with this library"
        status=1
      elif ! grep -q "undefined reference to .$name(" "$work/other.log"; then
        cat "$work/other.log"
        echo "the program declaring $name fails to build, but not for want of $name"
        status=1
      else
        echo "declared as $name: fails to link: $(grep -m1 "undefined reference" "$work/other.log")"
      fi
    done
    ;;
  *)
    echo "unknown mode '$mode': nodiscard or other-major"
    exit 2
    ;;
esac
exit "$status"
