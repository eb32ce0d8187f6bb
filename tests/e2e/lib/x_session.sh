#!/bin/sh
# x_session.sh XVFB-ARGS... -- COMMAND ARGS...
# Runs COMMAND on a virtual X server of its own. The server picks a free display number itself
# and reports it once it takes clients (-displayfd), so window tests started at the same moment,
# here or by anyone else on the machine, never race for one display. Clients need the cookie
# in the test's own authority file. HOME and XDG_RUNTIME_DIR point into the same folder, so the
# services a session bus started inside COMMAND activates (the accessibility bus and its socket,
# dconf's settings file) belong to this test alone and never to the real home. The file, the
# server and the folder end with the command.
set -eu

dir=$(mktemp -d "${TMPDIR:-/tmp}/e2e-x.XXXXXX")
server=
finish() {
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
  rm -rf "$dir"
}
trap finish EXIT
trap 'exit 143' TERM INT HUP

args=
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  args="$args $1"
  shift
done
[ $# -gt 0 ] && shift

# One cookie for any display number of this host: the server learns it at its start, before
# its number is known, and the clients find it whatever number the server took.
touch "$dir/auth"
echo "ffff 0000  0000  0012 4d49542d4d414749432d434f4f4b49452d31 0010 $(mcookie)" | xauth -q -f "$dir/auth" nmerge -

mkfifo "$dir/display"
# shellcheck disable=SC2086
Xvfb -displayfd 3 -nolisten tcp -auth "$dir/auth" $args 3>"$dir/display" 2>"$dir/server.log" &
server=$!
number=
read -r number <"$dir/display" || true
if [ -z "$number" ]; then
  echo "x_session: the X server did not start:" >&2
  cat "$dir/server.log" >&2
  exit 1
fi

mkdir -m 700 "$dir/home" "$dir/run"
# A virtual X server has no GPU, so WebKit's GL runs on Mesa's software renderer (llvmpipe).
# With Skia painting through GL, the web process holds one GL context per painting thread beside
# the compositor's, and llvmpipe (Mesa 22.3) walks one context's scene from another context's
# thread: about one window in four hundred lost its web process to a segfault in swrast_dri.so
# (SkiaGPUWorker running freed shader code, or ThreadedCompositor reading a freed scene). Painting
# on the CPU leaves the compositor the only GL user, and what the page shows is the same.
export WEBKIT_SKIA_ENABLE_CPU_RENDERING=1
export DISPLAY=":$number" XAUTHORITY="$dir/auth" HOME="$dir/home" XDG_RUNTIME_DIR="$dir/run"
status=0
"$@" || status=$?
exit "$status"
