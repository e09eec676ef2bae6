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
set -eu
build=$1
dir=${2:-}
if [ -z "$dir" ]; then
  dir=$(mktemp -d "$build/kvolt-scan-sparse-XXXXXX")
  trap 'rm -rf "$dir"' EXIT
fi
mkdir -p "$dir"
chain="$build/tools/kvolt-chain/kvolt-chain --cache $dir/cache.db"
large="$build/bench/scan/scan-large"

if [ ! -f "$dir/cache.db" ]; then
  a0=$("$large" addresses 1)
  $chain init --height 100000 >/dev/null
  i=0
  while [ $i -lt 20 ]; do
    $chain add-block --pay "$a0:1000" >/dev/null
    $chain add-block --count 99 --decoys 1 >/dev/null
    i=$((i + 1))
  done
fi

for threads in 1 0; do
  "$large" scan "$dir/cache.db" "$dir/data-$threads.db" 1 "$threads"
done
for threads in 1 0; do sqlite3 "$dir/data-$threads.db" .dump > "$dir/dump-$threads.sql"; done
cmp "$dir/dump-1.sql" "$dir/dump-0.sql" && echo "data databases identical"
