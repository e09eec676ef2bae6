#!/bin/sh
# The 10,000-block scan: makes a cache with kvolt-chain (10 outputs a block,
# two payments to the wallet every 100 blocks, so it ends with 200 tracked
# notes whose witnesses every block updates), scans it into a fresh wallet
# with one thread and with all online processors, prints time, outputs per
# second and peak memory of each, and checks that both data databases are
# identical (sqlite3 .dump of every table). Takes a few minutes.
#
# usage: bench/scan/scan_10k.sh BUILD_DIR [ACCOUNTS (default 2)]
set -eu
build=$1
accounts=${2:-2}
base=/tmp
[ -d /dev/shm ] && base=/dev/shm
dir=$(mktemp -d "$base/kvolt-scan-10k-XXXXXX")
trap 'rm -rf "$dir"' EXIT
chain="$build/tools/kvolt-chain/kvolt-chain --cache $dir/cache.db"
large="$build/bench/scan/scan-large"

a0=$("$large" addresses "$accounts" | sed -n 1p)
a1=$("$large" addresses "$accounts" | sed -n 2p)
[ -n "$a1" ] || a1=$a0
$chain init --height 100000 >/dev/null
i=0
while [ $i -lt 100 ]; do
  $chain add-block --count 99 --decoys 10 >/dev/null
  $chain add-block --pay "$a0:1000" --pay "$a1:2000" --decoys 8 >/dev/null
  i=$((i + 1))
done

"$large" scan "$dir/cache.db" "$dir/one.db" "$accounts" 1
"$large" scan "$dir/cache.db" "$dir/all.db" "$accounts" 0
sqlite3 "$dir/one.db" .dump >"$dir/one.dump"
sqlite3 "$dir/all.db" .dump >"$dir/all.dump"
if cmp -s "$dir/one.dump" "$dir/all.dump"; then
  echo "identical: $(grep -c '^INSERT' "$dir/one.dump") rows"
else
  echo "DIFFERENT data databases"
  exit 1
fi
