#!/usr/bin/env bash
# `cmake --install` puts the module where Debian's python3 looks under the prefix: the build's
# install of the `python` component into a temporary prefix is imported through that prefix's
# site folders, as the interpreter lists them; and a build configured for /usr (as the package
# is) puts it into a folder that python3 searches under /usr.
# Usage: install_test.sh BUILD_DIR SOURCE_DIR PYTHON
set -euo pipefail
build="$1" source="$2" python="$3"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" --component python >/dev/null
found="$(cd "$work" && PYTHONDONTWRITEBYTECODE=1 "$python" -c '
import site, sys
sys.path[:0] = site.getsitepackages([sys.argv[1]])
import staircase
print(staircase.__file__[len(sys.argv[1]) + 1:], staircase.count_text(b"5 1 2 1 0 1"))' "$work/prefix")"
echo "installed under the prefix, imported from: $found"
[[ "$found" == lib/*/dist-packages/staircase/__init__.py\ 3 ]] || { echo "not found there"; exit 1; }

cmake -S "$source" -B "$work/usr" -DCMAKE_INSTALL_PREFIX=/usr -DSTAIRCASE_BUILD_PYTHON=ON \
  -DSTAIRCASE_BUILD_TESTS=OFF -DSTAIRCASE_BUILD_FUZZ=OFF -DSTAIRCASE_BUILD_BENCH=OFF \
  -DSTAIRCASE_BUILD_EXAMPLES=OFF >/dev/null
folder="$(sed -n 's/^STAIRCASE_INSTALL_PYTHONDIR:STRING=//p' "$work/usr/CMakeCache.txt")"
"$python" -c 'import site, sys; assert "/usr/" + sys.argv[1] in site.getsitepackages(["/usr"])' \
  "$folder" || { echo "/usr/$folder is not where $python looks"; exit 1; }
echo "with the prefix /usr: /usr/$folder, where $python looks"
