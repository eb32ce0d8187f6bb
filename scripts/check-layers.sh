#!/usr/bin/env bash
# The layers' rules, read from the sources (run by ctest as layers_rules):
# - src/base/ includes nothing of the program but itself;
# - src/platform/ includes nothing of the program but itself and src/base/ (no lib/, no
#   subsystem folder);
# - nothing above src/platform/ tests for the operating system.
# Prints every line that breaks a rule and fails; prints nothing and succeeds otherwise.
# Usage: check-layers.sh [SRC_DIR] (default: the src/ folder of this checkout).
set -euo pipefail
src="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/src}"
[ -d "$src/platform" ] && [ -d "$src/base" ] || { echo "check-layers: no src/platform or src/base in $src" >&2; exit 2; }

sources=(--include='*.h' --include='*.hpp' --include='*.cpp' --include='*.c' --include='*.rc')
broken=0

# An include of the program's own tree names its folder first ("lib/…", "tools/…"); a name
# without a folder is a file beside the includer (a resource header) or a system header.
report() {
  local rule="$1" lines="$2"
  [ -n "$lines" ] || return 0
  echo "$rule:"
  printf '%s\n' "$lines" | sed 's/^/  /'
  broken=1
}

report "src/base includes from above the base floor" "$(
  grep -rnE "${sources[@]}" '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"/]+/' "$src/base" |
    grep -vE '#[[:space:]]*include[[:space:]]*"base/' || true)"

report "src/platform includes from src/lib or a subsystem folder" "$(
  grep -rnE "${sources[@]}" '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"/]+/' "$src/platform" |
    grep -vE '#[[:space:]]*include[[:space:]]*"(platform|base)/' || true)"

report "an operating-system test above src/platform" "$(
  grep -rnE "${sources[@]}" --exclude-dir=platform \
    '^[[:space:]]*#[[:space:]]*(if|ifdef|ifndef|elif)\b.*\b(_WIN32|_WIN64|WIN32|_MSC_VER|__MINGW32__|__MINGW64__|__CYGWIN__|__linux__|__linux|__unix__|__unix|__APPLE__|__MACH__|__FreeBSD__|__ANDROID__)\b' \
    "$src" || true)"

exit "$broken"
