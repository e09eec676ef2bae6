#!/bin/sh
# run_ct_check.sh VALGRIND CT_CHECK: the constant-time check must be clean, and
# its planted secret branch (ct_check --planted) must be reported.
set -u
valgrind="$1"
program="$2"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
run() {
  "$valgrind" --tool=memcheck --error-exitcode=99 --track-origins=yes -q "$program" "$@" >"$log" 2>&1
}
run
status=$?
if [ "$status" -ne 0 ]; then
  cat "$log"
  echo "constant-time check FAILED: memcheck reports a branch or address that depends on a secret (exit $status)"
  exit 1
fi
run --planted
status=$?
if [ "$status" -ne 99 ] || ! grep -q planted_secret_branch "$log"; then
  cat "$log"
  echo "constant-time check FAILED: the planted secret branch was not reported (exit $status)"
  exit 1
fi
echo "constant-time check: clean; the planted secret branch is reported"
