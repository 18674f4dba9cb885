#!/usr/bin/env bash
# Teardown in every state, many times: runs every case of e2e_teardown_tests N rounds
# (default 10) and prints the runs, the crashes, the failed cases and the longest teardown.
#   scripts/lib/teardown_loop.sh [rounds] [gtest filter]
# BUILD_DIR chooses the build folder (default build/). CI runs one round through ctest.
set -euo pipefail
rounds=${1:-10}
filter=${2:-*}
source "$(dirname "$0")/env.sh"
bd_ensure_packages
bd_build e2e_teardown_tests wine-keepalive
bd_start_env
# The whole output stays for reading the failures.
out=$BUILD_DIR/teardown-loop.log
: >"$out"
cd "$BUILD_DIR/bin"
# One process a round, each under a time limit: a round that hangs (the test's own fixture, or
# a host) is counted and ended with everything in this Wine prefix, and the loop goes on.
round_limit=${TEARDOWN_ROUND_LIMIT:-900}
hung=0
for round in $(seq 1 "$rounds"); do
  rc=0
  timeout --kill-after=15 "$round_limit" "$BASICDRAG_ROOT/scripts/wine-run" ./e2e_teardown_tests.exe \
    --gtest_filter="$filter" 2>&1 | tr -d '\r' >>"$out" || rc=$?
  if [ "$rc" = 124 ] || [ "$rc" = 137 ]; then
    hung=$((hung + 1))
    echo "teardown loop: round $round hung past ${round_limit}s, ended" | tee -a "$out"
    wineserver -k 2>/dev/null || true
  fi
done
runs=$(grep -c '^teardown: ' "$out" || true)
crashes=$(grep -c '^teardown: .* crash=1' "$out" || true)
failed=$(grep -c '^\[  FAILED  \] .* ms)$' "$out" || true)
longest=$(grep '^teardown: ' "$out" | sed 's/.* ms=\([0-9]*\).*/\1 &/' | sort -n | tail -1 || true)
echo "teardown loop: $rounds round(s)"
grep '^teardown: ' "$out" | awk '{split($2,s,"=");split($3,w,"=");split($4,m,"=");
  k=s[2]" "w[2]; n[k]++; if (m[2]>mx[k]) mx[k]=m[2]}
  END {for (k in n) printf "  %-28s runs %3d  longest %6d ms\n", k, n[k], mx[k]}' | sort || true
echo "runs: $runs  crashes: $crashes  failed cases: $failed  hung rounds: $hung"
echo "longest teardown: ${longest#* }"
if [ "$failed" != 0 ]; then
  grep '^\[  FAILED  \] .* ms)$' "$out" | sed 's/, where GetParam.*//; s/ ([0-9]* ms)$//' | sort | uniq -c
  echo "output: $out"
fi
[ "$crashes" = 0 ] && [ "$failed" = 0 ] && [ "$hung" = 0 ]
