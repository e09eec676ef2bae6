#!/bin/sh
# A sync of sparse blocks, as most of a real chain is: a cache of 2,000
# blocks of one output each for a wallet of one account, every 100th block
# paying it (20 notes). Alone, such a block has one trial decryption, too
# few to fill the vector lanes; the scan prepares consecutive blocks
# together. The cache and the wallets live on disk (DIR, default a fresh
# directory under BUILD_DIR). Scans it into a fresh wallet with one thread
# and with all online processors, prints time and peak memory of each and
# where the scan's own thread spent its time, and checks that both data
# databases hold the same rows (sqlite3 .dump).
#
# usage: bench/scan/scan_sparse.sh BUILD_DIR [DIR]
# KVOLT_STRACE=1 as for scan_many_notes.sh.
set -eu
build=$1
accounts=1
make_cache() {
  a0=$("$large" addresses 1)
  $chain init --height 100000 >/dev/null
  i=0
  while [ $i -lt 20 ]; do
    $chain add-block --pay "$a0:1000" >/dev/null
    $chain add-block --count 99 --decoys 1 >/dev/null
    i=$((i + 1))
  done
}
. "$(dirname "$0")/scan_on_disk.sh"
