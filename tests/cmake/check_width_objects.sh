#!/usr/bin/env bash
# check_width_objects.sh NM READELF OBJECT...
#
# Fails when an object compiled for one vector width defines a weak symbol
# (nm W/w/V/v), a unique global (u), or holds a COMDAT group (how inline
# functions, template instances and their data are emitted): the linker
# keeps one copy of such a symbol for the whole program, possibly one that
# runs only on a wider processor. Each object must also define at least one
# global function (its kernel), so an empty or unreadable object fails too.
set -uo pipefail
nm=$1
readelf=$2
shift 2
if (($# == 0)); then
  echo "no per-width objects given" >&2
  exit 1
fi
status=0
for object in "$@"; do
  if [[ ! -s $object ]]; then
    echo "$object: missing" >&2
    status=1
    continue
  fi
  # POSIX format: name, type, then value and size when defined.
  if ! symbols=$("$nm" -P "$object"); then
    echo "$object: nm failed" >&2
    status=1
    continue
  fi
  shared=$(awk '$2 ~ /^[WwVvu]$/' <<<"$symbols")
  if [[ -n $shared ]]; then
    echo "$object: weak or unique symbols:" >&2
    c++filt <<<"$shared" >&2
    status=1
  fi
  groups=$("$readelf" -g -W "$object" | grep -i 'COMDAT group' || true)
  if [[ -n $groups ]]; then
    echo "$object: COMDAT groups (inline or template code):" >&2
    echo "$groups" >&2
    status=1
  fi
  if ! awk '$2 == "T"' <<<"$symbols" | grep -q .; then
    echo "$object: defines no global function" >&2
    status=1
  fi
done
if ((status == 0)); then echo "$# per-width objects checked: no weak, unique or COMDAT symbols"; fi
exit $status
