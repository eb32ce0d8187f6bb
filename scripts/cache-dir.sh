# Sourced by the build scripts: sets `corvane_cache`, the folder outside the work tree that keeps
# what a warm machine reuses (the Windows library prefix, the compiler cache, a clean Wine
# prefix). CORVANE_CACHE chooses it; else /var/cache/corvane, or ~/.cache/corvane where that
# cannot be written.
corvane_cache="${CORVANE_CACHE:-/var/cache/corvane}"
if ! mkdir -p "$corvane_cache" 2>/dev/null || [ ! -w "$corvane_cache" ]; then
  corvane_cache="${XDG_CACHE_HOME:-$HOME/.cache}/corvane"
  mkdir -p "$corvane_cache"
fi
