#!/usr/bin/env bash
# The package as Python users install it, offline, with Debian's setuptools, wheel, build and
# pybind11 in virtual environments made with --system-site-packages: `pip install
# --no-build-isolation .` of a copy of the source tree, and `python3 -m build --no-isolation`
# (the source distribution, then the wheel built from it), the wheel installed by pip into a
# second environment; each imported from outside the tree and counting as the program does.
# Exits 77 (skipped) with the reason where a tool is missing.
# Usage: pip_test.sh SOURCE_DIR PYTHON PROGRAM
set -euo pipefail
source="$1" python="$2" program="$3"
missing=()
for module_package in venv:python3-venv ensurepip:python3-venv setuptools:python3-setuptools \
  wheel:python3-wheel build:python3-build; do
  "$python" -c "import ${module_package%%:*}" 2>/dev/null || missing+=("${module_package#*:}")
done
((${#missing[@]} == 0)) || { echo "skipped: missing Debian packages ${missing[*]}"; exit 77; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export PYTHONDONTWRITEBYTECODE=1 PIP_NO_INDEX=1 PIP_DISABLE_PIP_VERSION_CHECK=1
unset PYTHONPATH

mkdir "$work/source"
tar -C "$source" --exclude=./build --exclude=./.git --exclude=./dist \
  --exclude=./python/staircase.egg-info -cf - . | tar -C "$work/source" -xf -
text="$(printf '12 5 -3 5 0 7 7 7 1 2 1 x 9')"
want="$(printf '%s' "$text" | "$program")"
check() {
  local got
  got="$(cd "$work" && "$1/bin/python" -c '
import sys, numpy, staircase
print(staircase.__file__.startswith(sys.prefix), staircase.count_text(sys.argv[1].encode()),
      staircase.count(numpy.array([1, 2, 1, 0, 1], dtype=numpy.int16)))' "$text")"
  [[ "$got" == "True $want 3" ]] || { echo "$2: got '$got', want 'True $want 3'"; exit 1; }
  echo "$2: imported from the environment, counts $want as the program does"
}

"$python" -m venv --system-site-packages "$work/pip"
(cd "$work/source" && "$work/pip/bin/pip" install --no-build-isolation . >"$work/pip.log" 2>&1) ||
  { cat "$work/pip.log"; exit 1; }
check "$work/pip" "pip install --no-build-isolation ."

(cd "$work/source" && "$work/pip/bin/python" -m build --no-isolation --outdir "$work/dist" . \
  >"$work/build.log" 2>&1) || { cat "$work/build.log"; exit 1; }
ls "$work/dist"
"$python" -m venv --system-site-packages "$work/wheel"
"$work/wheel/bin/pip" install "$work"/dist/staircase-*.whl >"$work/wheel.log" 2>&1 ||
  { cat "$work/wheel.log"; exit 1; }
check "$work/wheel" "python3 -m build --no-isolation, the wheel installed by pip"
