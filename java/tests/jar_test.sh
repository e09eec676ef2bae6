#!/usr/bin/env bash
# The SDK jar on its own, as a host uses it: JniConverter is Java 8 bytecode
# (class file major version 52), the sources jar holds its source, and the
# integration guide's host example compiles against the jar alone (no source
# path) and drives a wallet through the library in a JVM.
# Usage: jar_test.sh JDK_BIN SDK_JAR SOURCES_JAR LIBRARY GUIDE VECTORS_DIR
set -euo pipefail
jdk=$1 jar=$2 sources=$3 library=$4 guide=$5 vectors=$6
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

version=$("$jdk/javap" -v -cp "$jar" veltro.wallet.sdk.jni.JniConverter | awk '/major version:/ {print $3}')
[[ $version == 52 ]] || fail "JniConverter in $jar has class file major version '$version', not 52 (Java 8)"
"$jdk/jar" tf "$sources" | grep -qx 'veltro/wallet/sdk/jni/JniConverter.java' || fail "no JniConverter.java in $sources"

mkdir "$work/src" "$work/classes" "$work/empty"
bash "$here/../../tests/guide/guide_example.sh" "$guide" HostExample.java > "$work/src/HostExample.java"
"$jdk/javac" -encoding UTF-8 -Xlint:all -Werror -cp "$jar" -sourcepath "$work/empty" -d "$work/classes" \
  "$work/src/HostExample.java"
cp "$vectors/scan-basic.cache.db" "$work/cache.db"
out=$("$jdk/java" -Dveltro.wallet.sdk.library="$library" -cp "$jar:$work/classes" HostExample \
  "$work/cache.db" "$work/data.db")
echo "$out"
expect() { grep -qxF -- "$1" <<<"$out" || fail "the host example printed no line '$1'"; }
expect "address ktestquorvel1wr2lv0g7aze3xppvq3ukk5um5pwwp2dqtk2tscefl6e3e6vq203nfvxuq7408art94td5sh0mk2"
expect "balance 123498789 verified 123498789"
expect "accounts 1"
expect "error Error while fetching address: query returned no rows"
echo "jar OK: Java 8 bytecode, sources, host example run"
