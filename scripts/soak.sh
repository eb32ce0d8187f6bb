#!/usr/bin/env bash
# Runs one test label again and again, pinned to a few cores, and says how each run ended: the
# way to show that a label passes without retries on a small, busy machine.
#   scripts/soak.sh e2e|windows RUNS CORES [LOG_DIR]
# e2e runs the label in build/debug with ctest; windows runs scripts/windows-test.sh on
# build/windows (both must be built). CORES is a taskset list ("2,3"). Every run keeps its whole
# output in LOG_DIR (default: a new folder under /tmp); the summary line of each run goes to
# LOG_DIR/summary and to standard output. A run never retries a test.
# CORVANE_SOAK_BUSY=N also keeps N busy loops (compression) on the other cores while it runs.
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
label="${1:?usage: soak.sh e2e|windows RUNS CORES [LOG_DIR]}"
runs="${2:?runs}"
cores="${3:?cores}"
logs="${4:-$(mktemp -d /tmp/corvane-soak-XXXXXX)}"
mkdir -p "$logs"

busy_pids=()
cleanup() { [ "${#busy_pids[@]}" -gt 0 ] && kill "${busy_pids[@]}" 2>/dev/null; }
trap cleanup EXIT
for _ in $(seq 1 "${CORVANE_SOAK_BUSY:-0}"); do
  # A compression loop that never ends by itself; the trap ends it with this script.
  (while :; do head -c 64M /dev/urandom | zstd -q -3 >/dev/null; done) &
  busy_pids+=("$!")
done

failures=0
for i in $(seq 1 "$runs"); do
  export CORVANE_TEST_TMP="$(mktemp -d /tmp/corvane-soak-run-XXXXXX)"
  start=$SECONDS
  case "$label" in
    e2e) (cd "$here/build/debug" && taskset -c "$cores" ctest -L e2e -j 4 --timeout 600 --output-on-failure) ;;
    windows) taskset -c "$cores" "$here/scripts/windows-test.sh" "$here/build/windows" ;;
    *) echo "unknown label $label" >&2; exit 2 ;;
  esac >"$logs/run$i.log" 2>&1
  rc=$?
  [ "$rc" -eq 0 ] || failures=$((failures + 1))
  second=0
  [ -s "$CORVANE_TEST_TMP/e2e-second-starts.txt" ] && second=$(wc -l <"$CORVANE_TEST_TMP/e2e-second-starts.txt")
  line="run $i: exit $rc, $((SECONDS - start)) s, windows started once more: $second, $(grep -E 'tests passed' "$logs/run$i.log" | tail -1)"
  echo "$line" | tee -a "$logs/summary"
  # Which window needed a second start, and why (the file goes with the run's folder).
  [ "$second" -eq 0 ] || sed 's/^/  /' "$CORVANE_TEST_TMP/e2e-second-starts.txt" | tee -a "$logs/summary"
  rm -rf "$CORVANE_TEST_TMP"
done
echo "$label: $runs runs on cores $cores, $failures failed (logs in $logs)" | tee -a "$logs/summary"
[ "$failures" -eq 0 ]
