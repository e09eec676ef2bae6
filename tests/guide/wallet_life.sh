#!/usr/bin/env bash
# A whole wallet life through the command-line tools, as the integration
# guide tells it: the guide's own command blocks run in order in a fresh
# directory, then the results are checked, then every wrong usage the tools
# guard against, with its message and exit status.
# Usage: wallet_life.sh GUIDE PARAMS_DIR TOOL... (the tools' executables)
set -euo pipefail
guide=$1
PARAMS=$2
shift 2
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
for tool in "$@"; do PATH="$(dirname "$tool"):$PATH"; done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
fail() { echo "FAILED: $*" >&2; exit 1; }

example() { bash "$here/guide_example.sh" "$guide" "$1"; }
# Runs the guide's example $1 in this shell (the blocks share variables).
run_example() {
  echo "== guide example $1"
  local block
  block=$(example "$1")
  set -x
  eval "$block"
  { set +x; } 2>/dev/null
}

# The guide's session; between the send and its mining, what a host
# broadcasts and finds unmined.
run_example cli-setup
run_example cli-receive
run_example cli-send-make
run_example sql-broadcast > unmined.txt
cat unmined.txt
grep -qx "$ID_TX|[0-9]*" unmined.txt || fail "the unmined query does not list the send"
[[ $(kvolt-check --no-proofs broadcast.hex | awk '$1 == "txid" {print $2}') == \
   $(awk '$1 == "txid" {print $2}' sent.txt) ]] || fail "broadcast.hex is not the sent transaction"
run_example cli-send-mine
run_example cli-settle
[[ -z $(example sql-broadcast | sed -n 2p | bash) ]] || fail "a mined send is still listed unmined"
run_example cli-reorg
[[ $FORK == 1017 ]] || fail "the scan after the reorganisation named fork '$FORK', not 1017"
grep -qF "hint: the chain was reorganised below block 1023: run kvolt-wallet rewind" break.txt ||
  fail "the chain break's hint: $(cat break.txt)"

# What the session must have left.
balance() { kvolt-wallet balance --db "$1" --account 0 | tr '\n' ' '; }
[[ $(balance alice.db) == "balance 115000 verified 115000 " ]] || fail "alice: $(balance alice.db)"
[[ $(balance bob.db) == "balance 25000 verified 25000 " ]] || fail "bob: $(balance bob.db)"
[[ $(kvolt-wallet memo --db alice.db --sent "$SENT_NOTE") == "for the tickets" ]] || fail "the sent memo"
[[ $(kvolt-wallet memo --db bob.db --received 1) == "for the tickets" ]] || fail "bob's imported memo"
[[ $ID_TX =~ ^[0-9]+$ && $SENT_NOTE =~ ^[0-9]+$ ]] || fail "send printed id_tx '$ID_TX', sent note '$SENT_NOTE'"
txid=$(awk '$1 == "txid" {print $2}' sent.txt)
grep -q "^txid  *$txid\$" <<<"$(kvolt-check --db alice.db --id-tx "$ID_TX")" || fail "kvolt-check shows another txid"
cp cache.db mined-again.db
grep -q "txid=$txid\$" <(kvolt-chain --cache mined-again.db add-block --mine-db alice.db --id-tx "$ID_TX") ||
  fail "kvolt-chain shows the mined txid in another byte order"

# A cache made by a host with the guide's schema serves a wallet as well.
sqlite3 host-cache.db "$(example cache-schema)"
sqlite3 host-cache.db "ATTACH 'cache.db' AS tool; INSERT INTO compactblocks SELECT height, data FROM tool.compactblocks"
[[ $(sqlite3 cache.db '.schema compactblocks') == "$(example cache-schema)" ]] ||
  fail "kvolt-chain's cache table is not the guide's"
kvolt-wallet init --db dave.db --seed "$SEED_B" --accounts 1 >/dev/null
kvolt-wallet checkpoint --db dave.db --height 1000 --time 1700000000 >/dev/null
kvolt-wallet scan --cache host-cache.db --db dave.db 2>/dev/null
[[ $(balance dave.db) == "balance 25000 verified 25000 " ]] || fail "dave (bob's seed) over the host's cache: $(balance dave.db)"

# Wrong usages: each exits with its status and says what is wrong.
# expect STATUS TEXT COMMAND...: the command exits with STATUS and its
# standard error holds TEXT (a fixed string).
expect() {
  local status=$1 text=$2
  shift 2
  local err rc=0
  err=$("$@" 2>&1 >/dev/null) || rc=$?
  [[ $rc == "$status" ]] || fail "$* exited $rc, not $status: $err"
  grep -qF -- "$text" <<<"$err" || fail "$* did not say '$text': $err"
}
expect 2 "kvolt-chain: --mine-db DATA needs --id-tx N" kvolt-chain --cache cache.db add-block --mine-db alice.db
expect 2 "kvolt-chain: --mine-db DATA needs --id-tx N" kvolt-chain --cache cache.db add-block --mine-db alice.db --count 2
expect 2 "kvolt-chain: --id-tx N needs --mine-db DATA" kvolt-chain --cache cache.db add-block --id-tx "$ID_TX"
for command in "balance --account 0" "address --account 0" "keys --account 0" "memo --sent 1"; do
  # shellcheck disable=SC2086
  expect 1 "kvolt-wallet: no database at typo.db" kvolt-wallet $command --db typo.db
done
expect 1 "kvolt-wallet: no database at typo.db" kvolt-wallet scan --cache typo.db --db alice.db
expect 1 "kvolt-chain: no database at typo.db" kvolt-chain --cache cache.db add-block --mine-db typo.db --id-tx 1
[[ ! -e typo.db ]] || fail "a read-only command created typo.db"
expect 1 "hint: the wallet has no account 3: its accounts are 0 to 0" kvolt-wallet address --db alice.db --account 3
expect 2 "kvolt-wallet: --show-spending-key and --seed HEX go together" \
  kvolt-wallet keys --db alice.db --account 0 --show-spending-key
[[ $(echo $SEED_A | kvolt-wallet keys --db alice.db --account 0 --show-spending-key --seed - | awk 'NR == 2 {print $5}') == \
   secret-extended-key-test1* ]] || fail "keys --show-spending-key shows no spending key"
kvolt-wallet init --db carol.db --seed "$SEED_B" --accounts 1 >/dev/null
expect 1 "hint: the wallet has no checkpoint: run kvolt-wallet checkpoint" kvolt-wallet scan --cache cache.db --db carol.db
params=(--spend-params "$PARAMS/quorvel-spend.params" --output-params "$PARAMS/quorvel-output.params")
expect 1 "hint: \"have\" is the verified balance" \
  kvolt-wallet send --db bob.db --account 0 --seed "$SEED_B" --to "$ALICE" --value 90000 "${params[@]}"
expect 1 "hint: this project has no fetch-params" \
  kvolt-wallet send --db bob.db --account 0 --seed "$SEED_B" --to "$ALICE" --value 100 \
  --spend-params "$PARAMS/quorvel-output.params" --output-params "$PARAMS/quorvel-output.params"
expect 2 "usage: kvolt-wallet" kvolt-wallet frobnicate
expect 2 "kvolt-check: give exactly one of TX_FILE, --hex or --db with --id-tx" kvolt-check
expect 2 "kvolt-params: --threads needs a count from 1 to 4096" kvolt-params --threads 0
for tool in kvolt-wallet kvolt-chain kvolt-check kvolt-params; do
  [[ $("$tool" --help) == usage:* ]] || fail "$tool --help shows no usage"
done
echo "wallet life OK"
