#!/bin/sh
# own-network.sh COMMAND ARGS...
# Runs COMMAND in a network namespace of its own that holds only a loopback, where this machine
# allows it (as root, with unshare and ip); elsewhere COMMAND runs as it is. The tests talk to
# local servers of their own only, so nothing else on the machine can take a port they chose.
#
# WebKitWebDriver chooses the port of the driven program's inspector server by binding port 0
# on 127.0.0.1 and closing the socket again; the program binds that port itself a second or more
# later, as it starts. Any process on the machine that binds a port in between (the other test
# suites' local servers, a few hundred a second on a busy run) can take it: the program then
# says "Failed to start remote inspector server … Address already in use", and the driver talks
# to that other process or to nobody, so the window's session never comes or its calls time out.
# In a namespace of its own the port space holds this test's own processes only.
set -eu
if [ "$(id -u)" = 0 ] && command -v unshare >/dev/null 2>&1 && command -v ip >/dev/null 2>&1 \
  && unshare --net true 2>/dev/null; then
  exec unshare --net sh -c 'ip link set lo up && exec "$@"' own-network "$@"
fi
exec "$@"
