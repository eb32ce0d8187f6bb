#!/usr/bin/env bash
# Finds, above the platform seam, every std::filesystem::path made from or joined with narrow
# text (`root / name` with a std::string name, `fs::path(text)`, `p /= text`, …): on Windows
# that text goes through the C library's code page byte by byte, so a UTF-8 name such as
# 演示技能 becomes a garbled folder. Text becomes a path through utf8_path() alone
# (base/path_utf8.h), whose own file is the one exception, as is the asset embedder
# (context/embed), a build step run on the build machine and never part of the program.
# Usage: check-path-joins.sh BUILD_DIR (a build with compile_commands.json). Exit 1 on a find.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:?usage: check-path-joins.sh BUILD_DIR}"
query=$(command -v clang-query-14 || command -v clang-query || true)
if [ -z "$query" ]; then
  echo "clang-query not found (Debian package clang-tools-14)" >&2
  exit 1
fi
[ -f "$build/compile_commands.json" ] || { echo "no $build/compile_commands.json" >&2; exit 1; }

cd "$here"
mapfile -t files < <(find src -name '*.cpp' -not -path 'src/platform/*' -not -path 'src/base/path_utf8.cpp' \
  -not -path 'src/context/embed/*' | sort)
jobs="${CORVANE_CHECK_JOBS:-$(( $(nproc) > 1 ? $(nproc) / 2 : 1 ))}"
# Each file's answer is kept outside the clone under a key of all its parse depends on, so a
# warm machine parses only what changed (a cold parse of every file costs minutes of CPU).
. "$here/scripts/cache-dir.sh"
out=$(CORVANE_CLANG_QUERY="$query" node "$here/scripts/path-joins-run.mjs" "$here" "$build" \
  scripts/path-joins.query "$corvane_cache/path-joins" "$jobs" "${files[@]}" 2>&1) || {
  echo "$out" | tail -n 20 >&2
  echo "clang-query failed" >&2
  exit 1
}
# Matches in the program's own files above the seam, its headers included.
finds=$(echo "$out" | grep -E "^$here/src/.*binds here|^src/.*binds here" | grep -v -e "/src/platform/" -e "/src/context/embed/" \
  | sed -E "s|^$here/||; s|: note: \"text_to_path\" binds here||" | sort -u || true)
if [ -n "$finds" ]; then
  echo "Narrow text made into a path (use utf8_path()):" >&2
  echo "$finds" >&2
  exit 1
fi
echo "$out" | grep '^path joins:' || true
echo "no narrow text made into a path in ${#files[@]} files"
