#!/bin/sh
# A sync bound by the disk and by the per-note work: a cache of 2,000 blocks
# of 8 outputs each, where every fifth block pays one of 3 accounts (400 notes
# received along the way, each tracked with a witness from then on). The
# cache and the wallets live on disk (DIR, default a fresh directory under
# BUILD_DIR), not on a RAM disk, so every durable commit waits for the disk.
# Scans it into a fresh wallet with one thread and with all online
# processors, prints time and peak memory of each and where the scan's own
# thread spent its time (scan-large's "sequential ms" line), and checks
# that both data databases hold the same rows (sqlite3 .dump).
#
# usage: bench/scan/scan_many_notes.sh BUILD_DIR [DIR]
# With KVOLT_STRACE=1 each scan runs under strace -f -c, which counts its
# fsync/fdatasync calls.
set -eu
build=$1
accounts=3
make_cache() {
  a0=$("$large" addresses 3 | sed -n 1p)
  a1=$("$large" addresses 3 | sed -n 2p)
  a2=$("$large" addresses 3 | sed -n 3p)
  $chain init --height 100000 >/dev/null
  i=0
  while [ $i -lt 400 ]; do
    case $((i % 3)) in 0) a=$a0 ;; 1) a=$a1 ;; *) a=$a2 ;; esac
    $chain add-block --pay "$a:1000" --decoys 7 >/dev/null
    $chain add-block --count 4 --decoys 8 >/dev/null
    i=$((i + 1))
  done
}
. "$(dirname "$0")/scan_on_disk.sh"
