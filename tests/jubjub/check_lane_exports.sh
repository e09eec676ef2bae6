#!/bin/sh
# The AVX-512 translation unit must define no global or weak code symbol (its
# one export is the kernel table, which is data): an inline function of
# another header emitted there, compiled for AVX-512, could be the copy the
# linker keeps for the whole library, and fault on a CPU without those
# instructions.
# usage: check_lane_exports.sh OBJECTS  (the layer's objects, as arguments or
# one ;-separated list; the lane one is picked)
set -eu
obj=
for o in $(printf '%s ' "$@" | tr ';' ' '); do
  case "$o" in */lanes_ifma.cpp.o) obj=$o ;; esac
done
[ -n "$obj" ] || { echo "no lanes_ifma object among the arguments"; exit 1; }
# Global code (T), weak symbols not known to be data (W) and indirect
# functions (i). Data (the table, the exception personality's reference, a
# sanitizer's markers) binds no call.
symbols=$(nm -C --defined-only "$obj")
extra=$(printf '%s\n' "$symbols" | awk '$2 == "T" || $2 == "W" || $2 == "i"')
if [ -n "$extra" ]; then
  echo "lanes_ifma defines symbols other code may bind to:"
  echo "$extra"
  exit 1
fi
echo "lanes_ifma exports only its kernel table"
