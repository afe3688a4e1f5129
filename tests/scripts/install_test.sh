#!/usr/bin/env bash
# Installs the build into a fresh prefix and builds and runs a consumer against it, one way:
#   find-package: checks the installed files, then builds the consumer with find_package,
#                 against the installed static library and against a shared build of it;
#   pkg-config:   builds the consumer with a plain compiler line and pkg-config's flags;
#   subdirectory: builds the consumer with the source tree added by add_subdirectory (nothing
#                 installed), which must bring the library alone: no tests, benchmarks or
#                 fuzz targets of ours;
#   release-shared: the shared-library route as the README gives it: the release-shared preset
#                 built and installed, and its program run from the install tree, which must
#                 need libstaircase.so.MAJOR and find it there; and the release preset with
#                 -DBUILD_SHARED_LIBS=ON, whose program must link the shared library too,
#                 until the preset alone configures the folder again: then a static PIE.
# Usage: install_test.sh BUILD_DIR SOURCE_DIR CXX_COMPILER flags=CXX_FLAGS link-flags=LINKER_FLAGS
#                        MAJOR MODE
# where MAJOR is the project's major version, which the shared library's soname carries. The
# flags carry a name, so that empty flags still take their place among the arguments.
set -euo pipefail
build="$1" source="$2" compiler="$3" flags="${4#flags=}" link_flags="${5#link-flags=}" major="$6"
mode="$7"
[[ "$4" == flags=* && "$5" == link-flags=* ]] ||
  { echo "usage: install_test.sh BUILD SOURCE CXX flags=... link-flags=... MAJOR MODE"; exit 2; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

expect_output() {  # expect_output WHAT EXPECTED COMMAND...
  local what="$1" expected="$2" got
  shift 2
  got="$("$@")"
  [[ "$got" == "$expected" ]] || { echo "$what printed '$got', expected '$expected'"; exit 1; }
}

# A consumer project built with find_package against PREFIX, into FOLDER; then run.
consume_with_cmake() {  # consume_with_cmake PREFIX FOLDER
  cmake -S "$source/tests/consumer" -B "$2" -G Ninja -DCMAKE_PREFIX_PATH="$1" \
    -DCMAKE_CXX_COMPILER="$compiler" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="$link_flags" >/dev/null
  cmake --build "$2" >/dev/null
  expect_output "the find_package consumer in $2" "3 3 1 3 5 5 same-version" "$2/consumer"
}

[[ "$mode" == subdirectory || "$mode" == release-shared ]] ||
  cmake --install "$build" --prefix "$work/prefix" >/dev/null

case "$mode" in
  find-package)
    for file in bin/staircase include/staircase/count.hpp include/staircase/kernel.hpp \
      include/staircase/pieces.hpp include/staircase/reader.hpp include/staircase/staircase.hpp \
      share/doc/staircase/LICENSE share/doc/staircase/CHANGELOG.md; do
      [[ -f "$work/prefix/$file" ]] || { echo "not installed: $file"; exit 1; }
    done
    ls "$work/prefix"/share/man/man1/staircase.1* >/dev/null
    ls "$work/prefix"/lib*/cmake/staircase/staircaseConfig.cmake >/dev/null
    # The static library, or the shared one where this build is a BUILD_SHARED_LIBS one.
    ls "$work/prefix"/lib*/libstaircase.a >/dev/null 2>&1 ||
      ls "$work/prefix"/lib*/libstaircase.so."$major" >/dev/null
    # The static library starts threads: where the C library keeps them apart (glibc before
    # 2.34), a consumer must link with -pthread, so the pkg-config file says so in its Libs (the
    # README's plain `pkg-config --libs`) and the CMake package brings Threads (the consumer's
    # own CMakeLists.txt checks that).
    pc="$(ls "$work/prefix"/lib*/pkgconfig/staircase.pc)"
    grep -Eq '^Libs:(.*[[:space:]])?-pthread([[:space:]]|$)' "$pc" ||
      { echo "the installed staircase.pc does not link -pthread:"; grep '^Libs' "$pc"; exit 1; }
    expect_output "the installed program" "3" bash -c "echo 5 1 2 1 0 1 | '$work/prefix/bin/staircase'"

    consume_with_cmake "$work/prefix" "$work/consumer"

    # The library alone as a shared library, and the same consumer against it.
    cmake -S "$source" -B "$work/shared" -G Ninja -DBUILD_SHARED_LIBS=ON \
      -DCMAKE_CXX_COMPILER="$compiler" -DCMAKE_CXX_FLAGS="$flags" \
      -DCMAKE_EXE_LINKER_FLAGS="$link_flags" -DCMAKE_SHARED_LINKER_FLAGS="$link_flags" \
      -DSTAIRCASE_BUILD_TESTS=OFF -DSTAIRCASE_BUILD_BENCH=OFF -DSTAIRCASE_BUILD_FUZZ=OFF >/dev/null
    cmake --build "$work/shared" >/dev/null
    cmake --install "$work/shared" --prefix "$work/shared-prefix" >/dev/null
    library="$(ls "$work/shared-prefix"/lib*/libstaircase.so."$major")"
    readelf -d "$library" | grep -q "SONAME.*\[libstaircase\.so\.$major\]" ||
      { echo "the shared library's soname is not libstaircase.so.$major"; exit 1; }
    consume_with_cmake "$work/shared-prefix" "$work/consumer-shared"
    readelf -d "$work/consumer-shared/consumer" | grep -q "NEEDED.*libstaircase\.so\.$major" ||
      { echo "the shared consumer does not link libstaircase.so.$major"; exit 1; }
    echo "installed and consumed with find_package: static and shared library"
    ;;
  pkg-config)
    # As a Makefile or a plain compiler line would use it, with the standard the headers need
    # (the pkg-config file gives none, so as not to override the consumer's).
    pc_path="$(dirname "$(ls "$work/prefix"/lib*/pkgconfig/staircase.pc)")"
    read -r -a pc_flags <<<"$(PKG_CONFIG_PATH="$pc_path" pkg-config --cflags --libs staircase)"
    for static in "" --static; do
      [[ " $(PKG_CONFIG_PATH="$pc_path" pkg-config --libs $static staircase) " == *" -pthread "* ]] ||
        { echo "pkg-config --libs${static:+ $static} staircase does not give -pthread"; exit 1; }
    done
    read -r -a cxx_flags <<<"$flags $link_flags"
    "$compiler" -std=c++20 "${cxx_flags[@]}" "$source/tests/consumer/main.cpp" "${pc_flags[@]}" \
      -o "$work/consumer-pc"
    # A shared library in a prefix of its own is found as ldconfig would find it in the system's.
    expect_output "the pkg-config consumer" "3 3 1 3 5 5 same-version" \
      env LD_LIBRARY_PATH="$(dirname "$pc_path")" "$work/consumer-pc"
    echo "installed and consumed with pkg-config"
    ;;
  subdirectory)
    # The consumer gives no build type: configure warns that the library is unoptimised.
    cmake -S "$source/tests/consumer" -B "$work/consumer-subdirectory" -G Ninja \
      -DSTAIRCASE_SOURCE="$source" -DCMAKE_CXX_COMPILER="$compiler" -DCMAKE_CXX_FLAGS="$flags" \
      -DCMAKE_EXE_LINKER_FLAGS="$link_flags" >"$work/subdirectory.log" 2>&1 ||
      { cat "$work/subdirectory.log"; exit 1; }
    tr -s ' \n' ' ' <"$work/subdirectory.log" |
      grep -q 'staircase: no CMAKE_BUILD_TYPE, so its library is compiled unoptimised' ||
      { echo "add_subdirectory without a build type: no warning that the library is unoptimised"; exit 1; }
    cmake --build "$work/consumer-subdirectory" >/dev/null
    expect_output "the add_subdirectory consumer" "3 3 1 3 5 5 same-version" "$work/consumer-subdirectory/consumer"
    if cmake --build "$work/consumer-subdirectory" --target help |
      grep -E 'staircase-(unit-tests|fuzz|bench|baseline)' >"$work/ours"; then
      echo "add_subdirectory brought targets that only the project itself wants:"
      cat "$work/ours"
      exit 1
    fi
    echo "consumed through add_subdirectory, with the library alone"
    ;;
  release-shared)
    (cd "$source" && cmake --preset release-shared -B "$work/release-shared" \
      -DCMAKE_CXX_COMPILER="$compiler" >/dev/null)
    cmake --build "$work/release-shared" >/dev/null
    cmake --install "$work/release-shared" --prefix "$work/shared-prefix" >/dev/null
    program="$work/shared-prefix/bin/staircase"
    readelf -d "$program" | grep -q "NEEDED.*libstaircase\.so\.$major" ||
      { echo "the release-shared program does not link libstaircase.so.$major"; exit 1; }
    expect_output "the installed release-shared program" "3" \
      env -u LD_LIBRARY_PATH "$program" <"$source/examples/sample.txt"
    # The same route through the release preset, the program alone.
    (cd "$source" && cmake --preset release -B "$work/release-dynamic" -DBUILD_SHARED_LIBS=ON \
      -DCMAKE_CXX_COMPILER="$compiler" >/dev/null)
    cmake --build "$work/release-dynamic" --target staircase-cli >/dev/null
    readelf -d "$work/release-dynamic/staircase" | grep -q "NEEDED.*libstaircase\.so\.$major" ||
      { echo "release with BUILD_SHARED_LIBS: the program does not link libstaircase.so.$major"; exit 1; }
    expect_output "the release program with BUILD_SHARED_LIBS" "3" \
      "$work/release-dynamic/staircase" <"$source/examples/sample.txt"
    # The preset's next configure sets it back, as the README says: a static PIE again.
    (cd "$source" && cmake --preset release -B "$work/release-dynamic" \
      -DCMAKE_CXX_COMPILER="$compiler" >/dev/null)
    cmake --build "$work/release-dynamic" --target staircase-cli >/dev/null
    ! readelf -d "$work/release-dynamic/staircase" | grep -q "NEEDED" ||
      { echo "the release preset after BUILD_SHARED_LIBS=ON: the program still links dynamically"; exit 1; }
    echo "release-shared: installed, linked to libstaircase.so.$major, counted the example"
    ;;
  *)
    echo "unknown mode '$mode': find-package, pkg-config, subdirectory or release-shared"
    exit 2
    ;;
esac
