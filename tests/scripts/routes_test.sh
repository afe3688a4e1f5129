#!/usr/bin/env bash
# The build routes as the README gives them, each configured afresh from SOURCE_DIR: the release
# preset makes the program, the library and the manual only, and says nothing that reads as a
# failure; -DBUILD_TESTING=OFF leaves the tests out, and without a build type builds Release and
# says so; without GoogleTest configure names its package; a plain -DBUILD_SHARED_LIBS=ON build with its
# tests links the programs the tests build as shipped (static copies of the library).
# Usage: tests/scripts/routes_test.sh SOURCE_DIR CXX_COMPILER
set -euo pipefail
source="$1" compiler="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

targets() { ninja -C "$1" -t targets all | sed -n 's/^\(staircase[a-z0-9-]*\): .*/\1/p' | sort -u; }

(cd "$source" && cmake --preset release -B "$work/release" -DCMAKE_CXX_COMPILER="$compiler") \
  >"$work/release.log" 2>&1 || { cat "$work/release.log"; exit 1; }
# CMake's own checks of the compiler aside ("Check for working CXX compiler: ... - skipped").
if grep -v '^-- \(Check for working\|Detecting\) ' "$work/release.log" |
  grep -Ei 'not found|left out|skipped|warning|fail'; then
  echo "the release preset's configure says the above"
  exit 1
fi
built="$(targets "$work/release" | paste -sd ' ')"
[[ "$built" == "staircase staircase-cli staircase-manual" ]] ||
  { echo "the release preset builds: $built (the program, the library and the manual only)"; exit 1; }

# The examples preset, which the README's example commands use: Release, with the examples.
(cd "$source" && cmake --preset examples -B "$work/examples" -DCMAKE_CXX_COMPILER="$compiler") \
  >"$work/examples.log" 2>&1 || { cat "$work/examples.log"; exit 1; }
grep -qx 'CMAKE_BUILD_TYPE:STRING=Release' "$work/examples/CMakeCache.txt" ||
  { echo "the examples preset is not a Release build"; exit 1; }
for example in staircase-example-count-file staircase-example-fork-pieces; do
  targets "$work/examples" | grep -qx "$example" || { echo "the examples preset lacks $example"; exit 1; }
done

# Without a build type: Release, and configure says so.
cmake -S "$source" -B "$work/no-tests" -G Ninja -DCMAKE_CXX_COMPILER="$compiler" \
  -DBUILD_TESTING=OFF >"$work/no-tests.log" 2>&1 || { cat "$work/no-tests.log"; exit 1; }
if targets "$work/no-tests" | grep -E 'tests|fuzz-replay' || [[ -e "$work/no-tests/tests" ]]; then
  echo "BUILD_TESTING=OFF still builds tests"
  exit 1
fi
grep -qx 'CMAKE_BUILD_TYPE:STRING=Release' "$work/no-tests/CMakeCache.txt" ||
  { echo "a build without a build type is not Release: $(grep '^CMAKE_BUILD_TYPE' "$work/no-tests/CMakeCache.txt")"; exit 1; }
grep -q 'No CMAKE_BUILD_TYPE given: building Release' "$work/no-tests.log" ||
  { echo "a build without a build type does not say it builds Release"; exit 1; }
# A build type given is kept, without the message.
cmake -S "$source" -B "$work/debug" -G Ninja -DCMAKE_CXX_COMPILER="$compiler" -DBUILD_TESTING=OFF \
  -DCMAKE_BUILD_TYPE=Debug >"$work/debug.log" 2>&1 || { cat "$work/debug.log"; exit 1; }
grep -qx 'CMAKE_BUILD_TYPE:STRING=Debug' "$work/debug/CMakeCache.txt" &&
  ! grep -q 'No CMAKE_BUILD_TYPE' "$work/debug.log" ||
  { echo "-DCMAKE_BUILD_TYPE=Debug is not kept as given"; exit 1; }

# Without GoogleTest, configure stops and names the Debian package.
if cmake -S "$source" -B "$work/no-gtest" -G Ninja -DCMAKE_CXX_COMPILER="$compiler" \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON >"$work/no-gtest.log" 2>&1; then
  echo "configure goes on without GoogleTest"
  exit 1
fi
# (CMake wraps a message's lines.)
tr -s ' \n' ' ' <"$work/no-gtest.log" | grep -q 'install the Debian package libgtest-dev' ||
  { cat "$work/no-gtest.log"; echo "configure without GoogleTest does not name libgtest-dev"; exit 1; }

cmake -S "$source" -B "$work/shared" -G Ninja -DCMAKE_CXX_COMPILER="$compiler" \
  -DBUILD_SHARED_LIBS=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
# Every program the tests link statically, with the static copies of the library they need.
mapfile -t static < <(targets "$work/shared" | grep -E '^staircase-(cli-optimised|optimised)$')
((${#static[@]} > 0)) || { echo "the shared build has no optimised copy to link"; exit 1; }
cmake --build "$work/shared" --target "${static[@]}" staircase-cli >"$work/shared.log" 2>&1 ||
  { tail -n 20 "$work/shared.log"; echo "a plain BUILD_SHARED_LIBS=ON build fails"; exit 1; }
echo "release preset: $built; BUILD_TESTING=OFF: no tests, Release by default; no GoogleTest: libgtest-dev named; BUILD_SHARED_LIBS=ON: ${static[*]} built"
