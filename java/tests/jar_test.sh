#!/usr/bin/env bash
# The SDK jar on its own, as a host uses it: JniConverter is Java 8 bytecode
# (class file major version 52), the sources jar holds its source, and the
# integration guide's host example compiles against the jar alone (no source
# path) and drives a wallet through the library in a JVM.
# The guide's chain-break example then recovers a wallet from a reorganisation
# that kvolt-chain makes.
# Usage: jar_test.sh JDK_BIN SDK_JAR SOURCES_JAR LIBRARY GUIDE VECTORS_DIR KVOLT_CHAIN KVOLT_WALLET
set -euo pipefail
jdk=$1 jar=$2 sources=$3 library=$4 guide=$5 vectors=$6 chain=$7 wallet=$8
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

version=$("$jdk/javap" -v -cp "$jar" veltro.wallet.sdk.jni.JniConverter | awk '/major version:/ {print $3}')
[[ $version == 52 ]] || fail "JniConverter in $jar has class file major version '$version', not 52 (Java 8)"
grep -qx 'veltro/wallet/sdk/jni/JniConverter.java' <<<"$("$jdk/jar" tf "$sources")" || fail "no JniConverter.java in $sources"

mkdir "$work/src" "$work/classes" "$work/empty"
for example in HostExample ChainBreakExample MemoExample; do
  bash "$here/../../tests/guide/guide_example.sh" "$guide" "$example.java" > "$work/src/$example.java"
done
"$jdk/javac" -encoding UTF-8 -Xlint:all -Werror -cp "$jar" -sourcepath "$work/empty" -d "$work/classes" \
  "$work/src/"*.java
host() { "$jdk/java" -Dveltro.wallet.sdk.library="$library" -cp "$jar:$work/classes" "$@"; }
expect() { grep -qxF -- "$1" <<<"$out" || fail "the example printed no line '$1': $out"; }

cp "$vectors/scan-basic.cache.db" "$work/cache.db"
out=$(host HostExample "$work/cache.db" "$work/data.db")
echo "$out"
expect "address ktestquorvel1wr2lv0g7aze3xppvq3ukk5um5pwwp2dqtk2tscefl6e3e6vq203nfvxuq7408art94td5sh0mk2"
expect "balance 123498789 verified 123498789"
expect "accounts 1"
expect "error Error while fetching address: query returned no rows"
# A wallet paid 60000 at 101 and 5000 at 105; the chain then reorganises
# above 104 without the 5000.
seed=000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f
cache="$work/reorg-cache.db" data="$work/reorg.db"
"$wallet" init --db "$data" --seed $seed --accounts 1 >/dev/null
"$wallet" checkpoint --db "$data" --height 100 --time 1700000000 >/dev/null
address=$("$wallet" address --db "$data" --account 0)
"$chain" --cache "$cache" init --height 100 >/dev/null
"$chain" --cache "$cache" add-block --pay "$address:60000" >/dev/null
"$chain" --cache "$cache" add-block --count 3 >/dev/null
out=$(host ChainBreakExample "$cache" "$data")
expect "balance 60000"
payment=$("$chain" --cache "$cache" add-block --pay "$address:5000" | awk '$1 == "tx" {sub("txid=", "", $4); print $4}')
"$chain" --cache "$cache" add-block --count 2 >/dev/null
out=$(host ChainBreakExample "$cache" "$data")
expect "balance 65000"
grep -qx "fork 104" <<<"$("$chain" --cache "$cache" reorg --depth 3 --drop "$payment")" || fail "kvolt-chain reorg"
"$chain" --cache "$cache" add-block >/dev/null
out=$(host ChainBreakExample "$cache" "$data")
echo "$out"
expect "rolled back to 104"
expect "balance 60000"
# The memo of a payment: the query names its transaction, kvolt-chain (for
# the server) gives it in full, the import stores the memo.
sqlite="$(command -v sqlite3)"
memo_cache="$work/memo-cache.db" memo_data="$work/memo.db"
"$wallet" init --db "$memo_data" --seed $seed --accounts 1 >/dev/null
"$wallet" checkpoint --db "$memo_data" --height 100 --time 1700000000 >/dev/null
"$chain" --cache "$memo_cache" init --height 100 >/dev/null
"$chain" --cache "$memo_cache" add-block --pay "$address:3000:see you at eight" --decoys 1 >/dev/null
"$wallet" scan --cache "$memo_cache" --db "$memo_data" 2>/dev/null >/dev/null
wanted=$("$sqlite" "$memo_data" "$(host MemoExample "$memo_data")")
[[ $wanted =~ ^[0-9a-f]{64}$ ]] || fail "the query of TRANSACTIONS_WITHOUT_MEMOS listed '$wanted'"
fetched=$("$chain" --cache "$memo_cache" tx "$wanted")
"$sqlite" :memory: "SELECT writefile('$work/fetched.bin', x'$fetched')" >/dev/null
out=$(host MemoExample "$memo_data" "$work/fetched.bin")
expect "memo see you at eight"
[[ -z $("$sqlite" "$memo_data" "$(host MemoExample "$memo_data")") ]] || fail "a fetched memo is still wanted"
echo "jar OK: Java 8 bytecode, sources, the guide's host, chain-break and memo examples run"
