#!/bin/sh
# The AVX-512 translation unit must define no global or weak symbol but its
# kernel table: an inline function of another header emitted there, compiled
# for AVX-512, could be the copy the linker keeps for the whole library, and
# fault on a CPU without those instructions.
# usage: check_lane_exports.sh OBJECTS  (the layer's objects, as arguments or
# one ;-separated list; the lane one is picked)
set -eu
obj=
for o in $(printf '%s ' "$@" | tr ';' ' '); do
  case "$o" in */lanes_ifma.cpp.o) obj=$o ;; esac
done
[ -n "$obj" ] || { echo "no lanes_ifma object among the arguments"; exit 1; }
# Global and weak definitions (upper-case types and V/W), but the kernel
# table and the exception personality's reference, which is data.
symbols=$(nm -C --defined-only "$obj")
extra=$(printf '%s\n' "$symbols" | awk '$2 ~ /^[A-Z]$/' |
  grep -v -e 'kvolt::jubjub::lanes::kIfmaKernels$' -e 'DW.ref.__gxx_personality_v0$' || true)
if [ -n "$extra" ]; then
  echo "lanes_ifma defines symbols other code may bind to:"
  echo "$extra"
  exit 1
fi
echo "lanes_ifma exports only its kernel table"
