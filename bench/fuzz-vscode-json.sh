#!/usr/bin/env bash
# Fuzzes the reader of VS Code's commented JSON and the in-memory rewrites of settings.json,
# argv.json and .obsolete with libFuzzer (clang, ASan + UBSan), each input on a 1 MiB stack.
# Seeds: the reader's documented cases. Not part of the test suite. The target is the CMake
# target corvane-vscode-json-fuzz, built here with Clang and CORVANE_FUZZ in a tree of its own.
#   SECONDS_TO_RUN (default 60), MAX_LEN (default 1048576), BUILD_DIR (default build/fuzz),
#   BUILD_JOBS (default 4)
# Last line:
#   vscode-json-fuzz runs N, crashes C, timeouts T, slowest X ms
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${SECONDS_TO_RUN:-60}"
max_len="${MAX_LEN:-1048576}"
work="${FUZZ_DIR:-$(mktemp -d "${TMPDIR:-/tmp}/corvane-fuzz-XXXXXX")}"
mkdir -p "$work/corpus" "$work/artifacts"

# The fuzz target and the core it links, built with Clang, coverage and sanitizers.
build="${BUILD_DIR:-$here/build/fuzz}"
flags="-O1 -g -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined"
CC=clang CXX=clang++ cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE= -DCORVANE_BUILD_GUI=OFF \
  -DCORVANE_BUILD_WEB=OFF -DCORVANE_BUILD_TESTS=OFF -DCORVANE_FUZZ=ON -DCMAKE_C_FLAGS="$flags" \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build "$build" -j"${BUILD_JOBS:-4}" --target corvane-vscode-json-fuzz >/dev/null
bin="$build/bench/corvane-vscode-json-fuzz"

seed() { printf '%b' "$2" >"$work/corpus/$1"; }
seed comment-marks-in-string '{"a": "x//y/*z*/", // note\n}'
seed escaped-quote '{"a": "b\\"//c"}'
seed block-three-lines '{/* one\ntwo\nthree */"a": 1}'
seed last-line-comment '{"a": 1} // end'
seed open-block '{/*/ "hidden": 1 */ "a": 2}'
seed comma-comment-brace '{"a": [1, 2,\n// c\n],\n}'
seed comma-space-bracket '[1, \t\n ]'
seed comma-at-end '[1,  \n'
seed stray-slash '{"a": 1 / 2}'
seed empty ''
seed blank '  \n '
seed bom '\xEF\xBB\xBF{"locale": "en"}'
seed array '[1, 2]'
seed settings '{\n  // theme\n  "workbench.colorTheme": "Dark",\n  "editor.fontSize": 15,\n}\n'
seed argv '// args\n{\n  "locale": "en", /* mine */\n  "enable-crash-reporter": false,\n}\n'
seed obsolete '{"anthropic.claude-code-2.1.260": true, "other": true}'
seed unicode-space '[1,\xC2\xA0]'
printf '%*s' 513 '' | tr ' ' '[' >"$work/corpus/deep-513"
printf '%*s' 512 '' | tr ' ' '[' >"$work/corpus/deep-512"
printf '%*s' 512 '' | tr ' ' ']' >>"$work/corpus/deep-512"

export VSCODE_FUZZ_SLOWEST="$work/slowest-ms"
rm -f "$VSCODE_FUZZ_SLOWEST"
log="$work/fuzz.log"
set +e
(cd "$work" && "$bin" -max_total_time="$seconds" -max_len="$max_len" -timeout=10 -rss_limit_mb=4096 \
  -artifact_prefix="$work/artifacts/" -print_final_stats=1 "$work/corpus" >"$log" 2>&1)
status=$?
set -e
tail -n 5 "$log" >&2 || true
runs="$(grep -Eo 'stat::number_of_executed_units: *[0-9]+' "$log" | grep -Eo '[0-9]+$' | tail -n 1)"
[ -n "$runs" ] || runs="$(grep -Eo 'Done [0-9]+ runs' "$log" | grep -Eo '[0-9]+' | tail -n 1)"
[ -n "$runs" ] || runs=0
crashes="$(find "$work/artifacts" -name 'crash-*' -o -name 'leak-*' -o -name 'oom-*' | wc -l)"
timeouts="$(find "$work/artifacts" -name 'timeout-*' -o -name 'slow-unit-*' | wc -l)"
if [ "$status" -ne 0 ] && [ "$crashes" -eq 0 ] && [ "$timeouts" -eq 0 ]; then crashes=1; fi
slowest="$(cat "$VSCODE_FUZZ_SLOWEST" 2>/dev/null || echo 0)"
echo "artifacts and log: $work"
echo "vscode-json-fuzz runs $runs, crashes $crashes, timeouts $timeouts, slowest $slowest ms"
