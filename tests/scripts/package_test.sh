#!/usr/bin/env bash
# Builds the Debian packages as the package preset does, into a temporary folder; checks what
# is inside them; extracts them (with the shared library's debug information, its -dbgsym
# package) into a temporary root and runs the program on the worked example there (and on
# emulated older processors, where qemu-x86_64 is at hand), a consumer through the extracted
# pkg-config file, linked to the packaged shared library, and, where the Python module is built,
# Debian's python3 on the extracted module; and runs lintian, which must report no error. The
# extracted root is copied to KEEP_DIR, where given, for the ABI check.
# Usage: package_test.sh SOURCE_DIR CXX_COMPILER [KEEP_DIR]
set -euo pipefail
source="$1" compiler="$2" keep="${3:-}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# Temporary files of the tools too, lintian's among them (it leaves its databases behind), go
# into the folder removed at the end.
export TMPDIR="$work/tmp"
mkdir "$TMPDIR"

cmake -S "$source" --preset package -B "$work/build" >/dev/null
cmake --build "$work/build" >/dev/null
(cd "$work/build" && cpack -G DEB >/dev/null)
mapfile -t packages < <(ls "$work/build"/*.deb)
echo "packages: ${packages[*]##*/}"
# staircase, libstaircase3 and staircase-dev; a fourth, python3-staircase, where the package
# build made the Python module.
python_module=0
grep -q '^STAIRCASE_PYTHON_MODULE:INTERNAL=ON$' "$work/build/CMakeCache.txt" && python_module=1
expected=$((3 + python_module))
[[ ${#packages[@]} == "$expected" ]] || { echo "expected $expected packages"; exit 1; }

major="$(sed -n 's/^CMAKE_PROJECT_VERSION_MAJOR:STATIC=//p' "$work/build/CMakeCache.txt")"
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$work/build/CMakeCache.txt")"

# The kind of an installed file, from its path; "other" for none the README names.
kind_of() {
  case "$1" in
    usr/bin/staircase) echo program ;;
    usr/share/man/man1/staircase.1.gz) echo manual ;;
    usr/share/doc/*/copyright) echo copyright ;;
    usr/share/doc/*/changelog.gz | usr/share/doc/*/changelog.Debian.gz) echo changelog ;;
    usr/include/staircase/* | usr/include/staircase.hpp) echo headers ;;
    usr/lib/*/libstaircase.a) echo static-library ;;
    usr/lib/*/libstaircase.so.[0-9]*) echo shared-library ;;
    usr/lib/*/libstaircase.so) echo namelink ;;
    usr/lib/*/cmake/staircase/*) echo cmake-package ;;
    usr/lib/*/pkgconfig/staircase.pc) echo pkg-config ;;
    usr/share/lintian/overrides/*) echo lintian-overrides ;;
    usr/lib/python3/dist-packages/staircase/_staircase.cpython-*.so) echo python-extension ;;
    usr/lib/python3/dist-packages/staircase/*.py | usr/lib/python3/dist-packages/staircase/*.pyi | \
      usr/lib/python3/dist-packages/staircase/py.typed) echo python-package ;;
    *) echo "other ($1)" ;;
  esac
}
# What the README says each package installs (every package has its copyright file and
# changelogs, and the program's says why lintian may not mind its static link): the kinds of
# its files, sorted, each once.
declare -A holds=(
  [staircase]="changelog copyright lintian-overrides manual program"
  [libstaircase$major]="changelog copyright shared-library"
  [staircase-dev]="changelog cmake-package copyright headers namelink pkg-config static-library"
  [python3-staircase]="changelog copyright python-extension python-package"
)
for package in "${packages[@]}"; do
  name="$(dpkg-deb -f "$package" Package)"
  kinds="$(dpkg-deb -c "$package" | awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $6 }' |
    while read -r file; do kind_of "$file"; done | sort -u | paste -sd ' ')"
  [[ "$kinds" == "${holds[$name]-}" ]] ||
    { echo "$name holds: $kinds; expected: ${holds[$name]-nothing}"; exit 1; }
done

# The shared library's package: named for its SONAME, its shlibs file for dpkg-shlibdeps and
# its ldconfig trigger; the -dev package, with the namelink, needs exactly this version of it.
library_deb="$(ls "$work/build"/libstaircase"$major"_*.deb)"
dpkg-deb -e "$library_deb" "$work/library-control"
revision="$(dpkg-deb -f "$library_deb" Version)"
grep -qx "libstaircase $major libstaircase$major (>= $revision)" "$work/library-control/shlibs" ||
  { echo "libstaircase$major's shlibs file says: $(cat "$work/library-control/shlibs")"; exit 1; }
grep -qx "activate-noawait ldconfig" "$work/library-control/triggers" ||
  { echo "libstaircase$major activates no ldconfig trigger"; exit 1; }
dev_depends="$(dpkg-deb -f "$work/build"/staircase-dev_*.deb Depends)"
[[ "$dev_depends" == "libstaircase$major (= $revision)" ]] ||
  { echo "staircase-dev depends on: $dev_depends"; exit 1; }
[[ "$revision" == "$version"-* ]] || { echo "libstaircase$major is version $revision, not $version"; exit 1; }

for package in "${packages[@]}"; do
  dpkg-deb -x "$package" "$work/root"
  name="$(dpkg-deb -f "$package" Package)"
  for file in "usr/share/doc/$name/copyright" "usr/share/doc/$name/changelog.gz" \
    "usr/share/doc/$name/changelog.Debian.gz"; do
    [[ -f "$work/root/$file" ]] || { echo "$name lacks $file"; exit 1; }
  done
done
for file in usr/bin/staircase usr/share/man/man1/staircase.1.gz usr/include/staircase/count.hpp; do
  [[ -f "$work/root/$file" ]] || { echo "no package holds $file"; exit 1; }
done
ls "$work/root"/usr/lib/*/libstaircase.a "$work/root"/usr/lib/*/pkgconfig/staircase.pc \
  "$work/root"/usr/lib/*/cmake/staircase/staircaseConfig.cmake >/dev/null
if readelf -S "$work/root/usr/bin/staircase" | grep -q '\.symtab'; then
  echo "usr/bin/staircase is not stripped"
  exit 1
fi
# The shared library stripped, its debug information in its -dbgsym package, found by build id.
library="$(ls "$work/root"/usr/lib/*/libstaircase.so."$version")"
if readelf -S "$library" | grep -q '\.debug_info'; then
  echo "${library#"$work/root/"} is not stripped"
  exit 1
fi
dpkg-deb -x "$(ls "$work/build"/libstaircase"$major"-dbgsym_*.ddeb)" "$work/root"
build_id="$(readelf -n "$library" | sed -n 's/.*Build ID: //p')"
debug_file="$work/root/usr/lib/debug/.build-id/${build_id:0:2}/${build_id:2}.debug"
readelf -S "$debug_file" | grep -q '\.debug_info' ||
  { echo "libstaircase$major-dbgsym holds no debug information for the library"; exit 1; }

got="$("$work/root/usr/bin/staircase" <"$source/examples/sample.txt")"
[[ "$got" == "3" ]] || { echo "the extracted program printed '$got', expected '3'"; exit 1; }
if [[ "$(uname -m)" == x86_64 ]] && command -v qemu-x86_64 >/dev/null 2>&1; then
  report="$(bash "$(dirname "$0")/baseline_cpu.sh" qemu-x86_64 "$work/root/usr/bin/staircase")" ||
    { printf '%s\n' "$report"; echo "the extracted program fails on an older processor"; exit 1; }
  checked_on=" (on this and older processors)"
else
  checked_on=""
  echo "qemu-x86_64 not found: the extracted program runs on this processor only"
fi

checked="the program$checked_on"
if ((python_module)); then
  # Debian's python3 imports the module from the extracted tree, and counts with it; the
  # package depends on the Python version it was built for and on NumPy.
  python_deb="$(ls "$work/build"/python3-staircase_*.deb)"
  depends="$(dpkg-deb -f "$python_deb" Depends)"
  [[ "$depends" =~ python3\ \(\>=\ 3\.[0-9]+~\),\ python3\ \(\<\<\ 3\.[0-9]+\),\ python3-numpy ]] ||
    { echo "python3-staircase depends on: $depends"; exit 1; }
  [[ "$(dpkg-deb -f "$python_deb" Recommends)" == "python3-dask, python3-distributed" ]] ||
    { echo "python3-staircase recommends: $(dpkg-deb -f "$python_deb" Recommends)"; exit 1; }
  got="$(cd "$work" && PYTHONPATH="$work/root/usr/lib/python3/dist-packages" PYTHONDONTWRITEBYTECODE=1 \
    /usr/bin/python3 -c 'import sys, staircase, numpy
assert staircase.__file__.startswith(sys.argv[1]), staircase.__file__
print(staircase.count_file(sys.argv[2]), staircase.count(numpy.array([1, 2, 1, 0, 1])))' \
    "$work/root" "$source/examples/sample.txt")"
  [[ "$got" == "3 3" ]] || { echo "the extracted module printed '$got', expected '3 3'"; exit 1; }
  checked+=", the Python module"
fi
if command -v pkg-config >/dev/null 2>&1; then
  pc_path="$(dirname "$(ls "$work/root"/usr/lib/*/pkgconfig/staircase.pc)")"
  read -r -a pc_flags <<<"$(PKG_CONFIG_PATH="$pc_path" pkg-config --cflags --libs staircase)"
  # The flags name no language standard (the consumer chooses it; the headers need C++20).
  [[ " ${pc_flags[*]} " != *" -std="* ]] || { echo "pkg-config gives a standard: ${pc_flags[*]}"; exit 1; }
  "$compiler" -std=c++20 "$source/tests/consumer/main.cpp" "${pc_flags[@]}" -o "$work/consumer"
  # The namelink takes the linker to the shared library.
  readelf -d "$work/consumer" | grep -q "NEEDED.*\[libstaircase\.so\.$major\]" ||
    { echo "the pkg-config consumer does not link libstaircase.so.$major"; exit 1; }
  got="$(LD_LIBRARY_PATH="$(dirname "$library")" "$work/consumer")"
  [[ "$got" == "3 3 1 3 5 5 same-version" ]] || { echo "the consumer printed '$got', expected '3 3 1 3 5 5 same-version'"; exit 1; }
  checked+=" and a pkg-config consumer of the shared library"
else
  echo "pkg-config not found: no consumer is built against the extracted packages"
fi

# Only errors fail the test; the warnings are shown. (lintian also warns that it runs as root,
# as CI does.)
status=0
report="$(lintian --fail-on error "${packages[@]}" 2>&1)" || status=$?
printf '%s\n' "$report" | grep -v 'running with root privileges' || true
((status == 0)) || { echo "lintian reports errors"; exit 1; }
if [[ -n "$keep" ]]; then
  rm -rf "$keep"
  cp -a "$work/root" "$keep"
fi
echo "packages built and extracted; $checked run from them; lintian reports no error"
