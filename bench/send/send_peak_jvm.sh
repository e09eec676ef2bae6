#!/bin/sh
# Peak resident memory of a whole one-spend send through the JVM
# (SendPeak.java: a funded wallet scanned, then one sendToAddress with real
# proofs), on all online processors and confined to one (taskset: the worker
# pool then has one thread). Prints the JVM's VmHWM before and after the send
# and /usr/bin/time's maximum resident set size of the whole process.
#
# usage: bench/send/send_peak_jvm.sh BUILD_DIR [RUNS]   (RUNS per case, default 3)
set -eu
build=$1
runs=${2:-3}
cmake --build "$build" --target kvolt_send_peak_java >/dev/null
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
first_cpu=$(taskset -cp $$ | sed 's/.*: //; s/[-,].*//')
for cpus in all one; do
  i=0
  while [ $i -lt "$runs" ]; do
    pin=""
    [ $cpus = one ] && pin="taskset -c $first_cpu"
    $pin /usr/bin/time -v "$build/bench/send/run-send-peak" "$dir" >"$dir/out" 2>"$dir/time" ||
      { cat "$dir/out" "$dir/time"; exit 1; }
    peak=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$dir/time")
    echo "$cpus processor(s): $(grep -E '^send:' "$dir/out" | sed 's/.* in //'), peak $((peak / 1024)) MB" \
      "($(grep 'before the send' "$dir/out" | sed 's/.*: //') before the send)"
    i=$((i + 1))
  done
done
