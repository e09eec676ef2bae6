# Sourced by the scan scripts: with build, accounts and a function make_cache
# (which writes $dir/cache.db with $chain and $large), scans that cache into a
# fresh wallet of $accounts accounts with one thread and with all online
# processors, printing scan-large's figures, and checks that both data
# databases hold the same rows (sqlite3 .dump). dir is the second argument,
# default a fresh directory under the build directory.
dir=${2:-}
if [ -z "$dir" ]; then
  dir=$(mktemp -d "$build/kvolt-scan-XXXXXX")
  trap 'rm -rf "$dir"' EXIT
fi
mkdir -p "$dir"
chain="$build/tools/kvolt-chain/kvolt-chain --cache $dir/cache.db"
large="$build/bench/scan/scan-large"

[ -f "$dir/cache.db" ] || make_cache

for threads in 1 0; do
  if [ "${KVOLT_STRACE:-0}" = 1 ]; then
    strace -f -c -e trace=fsync,fdatasync -o "$dir/strace-$threads.txt" \
      "$large" scan "$dir/cache.db" "$dir/data-$threads.db" "$accounts" "$threads"
    grep -E 'fsync|fdatasync|total' "$dir/strace-$threads.txt"
  else
    "$large" scan "$dir/cache.db" "$dir/data-$threads.db" "$accounts" "$threads"
  fi
done
for threads in 1 0; do sqlite3 "$dir/data-$threads.db" .dump > "$dir/dump-$threads.sql"; done
cmp "$dir/dump-1.sql" "$dir/dump-0.sql" && echo "data databases identical"
