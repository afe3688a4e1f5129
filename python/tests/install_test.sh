#!/usr/bin/env bash
# `cmake --install` of the `python` component puts the package where the prefix's Python looks,
# whatever prefix is given at install time: imported with nothing on PYTHONPATH from the user
# site (~/.local, and PYTHONUSERBASE), from a virtual environment, and found on the
# interpreter's own path for /usr and /usr/local (installed under DESTDIR).
# Usage: install_test.sh BUILD_DIR PYTHON
set -euo pipefail
build="$1" python="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export PYTHONDONTWRITEBYTECODE=1
unset PYTHONPATH

install_into() { cmake --install "$build" --component python --prefix "$@" >/dev/null; }
# Where `import staircase` finds the package, and its count of a text, from outside any tree.
imported() { (cd "$work" && "$@" -c 'import staircase; print(staircase.__file__, staircase.count_text(b"5 1 2 1 0 1"))'); }
expect() {
  [[ "$1" == "$2" ]] || { echo "$3: imported as '$1', not '$2'"; exit 1; }
  echo "$3: $1"
}
version="$("$python" -c 'import sys; print("python%d.%d" % sys.version_info[:2])')"

mkdir -p "$work/home"
HOME="$work/home" install_into "$work/home/.local"
expect "$(HOME="$work/home" imported "$python")" \
  "$work/home/.local/lib/$version/site-packages/staircase/__init__.py 3" "~/.local, the user site"

PYTHONUSERBASE="$work/base" install_into "$work/base"
expect "$(PYTHONUSERBASE="$work/base" imported "$python")" \
  "$work/base/lib/$version/site-packages/staircase/__init__.py 3" "PYTHONUSERBASE"

"$python" -m venv --system-site-packages --without-pip "$work/venv"
install_into "$work/venv"
expect "$(imported "$work/venv/bin/python")" \
  "$work/venv/lib/$version/site-packages/staircase/__init__.py 3" "a virtual environment"

install_into "$work/other"
expect "$(PYTHONPATH="$work/other/lib/$version/site-packages" imported "$python")" \
  "$work/other/lib/$version/site-packages/staircase/__init__.py 3" "another prefix, on PYTHONPATH"

for prefix in /usr /usr/local; do
  DESTDIR="$work/dest" install_into "$prefix"
  found="$(cd "$work/dest" && find ".$prefix" -path '*/staircase/__init__.py' | sed 's/^\.//')"
  folder="${found%/staircase/__init__.py}"
  [[ "$folder" == "$prefix/lib/"* ]] && "$python" -c 'import sys; assert sys.argv[1] in sys.path, sys.path' "$folder" ||
    { echo "$prefix: installed into $folder, not a folder of $prefix/lib that $python searches"; exit 1; }
  echo "$prefix: $folder, on $python's path"
  rm -rf "$work/dest"
done
