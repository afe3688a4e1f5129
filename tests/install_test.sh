#!/usr/bin/env bash
# Installs the build into a fresh prefix, checks the installed files, then builds and runs a
# consumer project against it with find_package.
# Usage: install_test.sh BUILD_DIR SOURCE_DIR CXX_COMPILER CXX_FLAGS LINKER_FLAGS
set -euo pipefail
build="$1" source="$2" compiler="$3" flags="$4" link_flags="$5"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" >/dev/null
for file in bin/staircase share/man/man1/staircase.1 include/staircase/count.hpp \
  include/staircase/reader.hpp include/staircase/staircase.hpp; do
  [[ -f "$work/prefix/$file" ]] || { echo "not installed: $file"; exit 1; }
done
ls "$work/prefix"/lib*/cmake/staircase/staircaseConfig.cmake >/dev/null
ls "$work/prefix"/lib*/libstaircase.a >/dev/null

cmake -S "$source/tests/consumer" -B "$work/consumer" -G Ninja \
  -DCMAKE_PREFIX_PATH="$work/prefix" -DCMAKE_CXX_COMPILER="$compiler" \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$link_flags" >/dev/null
cmake --build "$work/consumer" >/dev/null
got="$("$work/consumer/consumer")"
[[ "$got" == "3 3 1" ]] || { echo "consumer printed '$got', expected '3 3 1'"; exit 1; }
got="$(echo 5 1 2 1 0 1 | "$work/prefix/bin/staircase")"
[[ "$got" == "3" ]] || { echo "installed program printed '$got', expected '3'"; exit 1; }
echo "installed and consumed"
