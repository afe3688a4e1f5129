#!/usr/bin/env bash
# abi_check.sh ABIDIFF READELF LIBRARY ABI_DIR: compares the shared library with the dump of its
# SONAME in ABI_DIR (LIBRARY.abi, e.g. libstaircase.so.3.abi). Passes when abidiff finds no
# change but added functions; fails on any other change (a type's layout, a removed or changed
# function), which needs a new SOVERSION. A SOVERSION above every dump has no dump yet (it is
# made at the release, scripts/abi-dump), and passes. The dumps of earlier SOVERSIONs are
# compared too, for the record: their changes are what the new SOVERSION is for.
set -euo pipefail
abidiff="$1" readelf="$2" library="$3" dumps="$4"

soname="$("$readelf" -d "$library" | sed -n 's/.*Library soname: \[\(.*\)\].*/\1/p')"
[[ "$soname" == libstaircase.so.* ]] || { echo "no SONAME libstaircase.so.N in $library"; exit 1; }
major="${soname##*.so.}"
newest=0
for dump in "$dumps"/libstaircase.so.*.abi; do
  [[ -e "$dump" ]] || continue
  dumped="${dump##*.so.}"
  dumped="${dumped%.abi}"
  ((dumped > newest)) && newest="$dumped"
  if ((dumped < major)); then
    status=0
    "$abidiff" --no-added-syms "$dump" "$library" >/dev/null || status=$?
    ((status & 3)) && { echo "abidiff failed on $dump (status $status)"; exit 1; }
    if ((status & 12)); then
      echo "SOVERSION $dumped to $major: the ABI changed (abidiff status $status), as a new SOVERSION allows"
    else
      echo "SOVERSION $dumped to $major: no ABI change but additions"
    fi
  fi
done

dump="$dumps/$soname.abi"
if [[ ! -e "$dump" ]]; then
  if ((major > newest)); then
    echo "$soname: a new SOVERSION, with no dump yet; scripts/abi-dump makes it at the release"
    exit 0
  fi
  echo "$soname: no dump in $dumps, which holds dumps up to SOVERSION $newest"
  exit 1
fi
status=0
"$abidiff" --no-added-syms "$dump" "$library" || status=$?
((status & 3)) && { echo "abidiff failed (status $status)"; exit 1; }
if ((status & 12)); then
  echo "$soname: the ABI changed from its dump (abidiff status $status, the changes above)." \
    "Raise the major version in project(VERSION), which gives a new SOVERSION; or, where a" \
    "review finds the change compatible, make the dump again (scripts/abi-dump)."
  exit 1
fi
echo "$soname: the ABI of its dump, or that and additions"
