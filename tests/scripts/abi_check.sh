#!/usr/bin/env bash
# abi_check.sh ABIDIFF READELF ROOT ABI_DIR: compares the shared library that the packages
# extracted into ROOT ship (usr/lib/*/libstaircase.so.N, with the debug information of its
# -dbgsym package under usr/lib/debug) with the dump of its SONAME in ABI_DIR (SONAME.abi, e.g.
# libstaircase.so.3.abi). Passes when abidiff finds no change but added functions; fails on any
# other change (a type's layout, a removed or changed function), which needs a new SOVERSION. A
# SOVERSION above every dump has no dump yet (scripts/abi-dump makes it), and passes. The dumps
# of earlier SOVERSIONs are compared too, for the record: their changes are what the new
# SOVERSION is for.
set -euo pipefail
abidiff="$1" readelf="$2" root="$3" dumps="$4"

mapfile -t libraries < <(find "$root"/usr/lib -path "$root/usr/lib/debug" -prune -o \
  -name 'libstaircase.so.*' -type f -print)
((${#libraries[@]} == 1)) ||
  { echo "expected one shared library under $root/usr/lib, found: ${libraries[*]:-none}"; exit 1; }
library="${libraries[0]}"
[[ -d "$root/usr/lib/debug" ]] ||
  { echo "no debug information under $root/usr/lib/debug (the -dbgsym package)"; exit 1; }
debug=(--d2 "$root/usr/lib/debug")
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
    "$abidiff" --no-added-syms "${debug[@]}" "$dump" "$library" >/dev/null || status=$?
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
    echo "$soname: a new SOVERSION, with no dump yet; scripts/abi-dump makes it"
    exit 0
  fi
  echo "$soname: no dump in $dumps, which holds dumps up to SOVERSION $newest"
  exit 1
fi
status=0
"$abidiff" --no-added-syms "${debug[@]}" "$dump" "$library" || status=$?
((status & 3)) && { echo "abidiff failed (status $status)"; exit 1; }
if ((status & 12)); then
  echo "$soname: the ABI changed from its dump (abidiff status $status, the changes above)." \
    "Raise the major version in project(VERSION), which gives a new SOVERSION; or, for a major" \
    "version not yet released (its dump is its candidate's), or where a review finds the change" \
    "compatible, make the dump again (scripts/abi-dump)."
  exit 1
fi
echo "$soname: the ABI of its dump, or that and additions"
