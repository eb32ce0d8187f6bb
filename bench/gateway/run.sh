#!/usr/bin/env bash
# Benchmark of the local gateway against the direct path and nginx, side by side in one run
# against the same local upstreams (plain HTTP, and HTTPS with a throw-away CA). Not part of
# the test suite. Before the last line it prints the HTTPS comparison and the delay of
# server-sent events through the gateway.
#   bench/gateway/run.sh [REQUESTS] [STREAM_MIB]
# The last line reads:
#   gateway added p50 X ms p99 Y ms, nginx added p50 A ms, ratio R, stream throughput T of direct
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
requests="${1:-1000}"
stream_mib="${2:-256}"

# The benchmark's own setup: nginx from Debian.
if ! command -v nginx >/dev/null 2>&1 && [ ! -x /usr/sbin/nginx ]; then
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo_cmd apt-get install -y -qq --no-install-recommends nginx >/dev/null
fi
nginx_bin="$(command -v nginx || echo /usr/sbin/nginx)"

# A release build of the benchmark program, which links the core library like the program does.
build="${BUILD_DIR:-$root/build/bench}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANE_BUILD_GUI=OFF -DCORVANE_BUILD_WEB=OFF \
  -DCORVANE_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j4 --target corvane-gateway-bench >/dev/null

work="$(mktemp -d)"
cleanup() {
  [ -f "$work/nginx.pid" ] && kill "$(cat "$work/nginx.pid")" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'; }
upstream_port="$(free_port)"
nginx_port="$(free_port)"
tls_upstream_port="$(free_port)"
nginx_tls_port="$(free_port)"

# A throw-away CA and the HTTPS upstream's certificate (name upstream.test, and 127.0.0.1).
certs="$work/certs"
mkdir -p "$certs"
ec=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)
openssl req -x509 "${ec[@]}" -keyout "$certs/ca.key" -out "$certs/ca.pem" -days 2 -subj /CN=bench-ca 2>/dev/null
openssl req "${ec[@]}" -keyout "$certs/upstream.key" -out "$certs/upstream.csr" -subj /CN=upstream.test 2>/dev/null
printf 'subjectAltName=DNS:upstream.test,IP:127.0.0.1\nbasicConstraints=CA:FALSE\n' >"$certs/ext.cnf"
openssl x509 -req -in "$certs/upstream.csr" -CA "$certs/ca.pem" -CAkey "$certs/ca.key" -CAcreateserial \
  -out "$certs/upstream.pem" -days 2 -extfile "$certs/ext.cnf" 2>/dev/null

# nginx as a plain reverse proxy to the same upstream; and to the HTTPS upstream with its
# best keep-alive setting (kept, verified upstream connections, sessions reused).
mkdir -p "$work/nginx/logs"
cat >"$work/nginx.conf" <<CONF
worker_processes 1;
pid $work/nginx.pid;
error_log $work/nginx/logs/error.log warn;
events { worker_connections 4096; }
http {
  access_log off;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  server {
    listen 127.0.0.1:$nginx_port;
    location / { proxy_pass http://127.0.0.1:$upstream_port; }
  }
  upstream tls_upstream {
    server 127.0.0.1:$tls_upstream_port;
    keepalive 64;
  }
  server {
    listen 127.0.0.1:$nginx_tls_port;
    location / {
      proxy_pass https://tls_upstream;
      proxy_http_version 1.1;
      proxy_set_header Connection "";
      proxy_ssl_name upstream.test;
      proxy_ssl_server_name on;
      proxy_ssl_verify on;
      proxy_ssl_trusted_certificate $certs/ca.pem;
      proxy_ssl_session_reuse on;
    }
  }
}
CONF
"$nginx_bin" -p "$work/nginx" -c "$work/nginx.conf"

# The gateway's files live in a throw-away home.
export HOME="$work/home" USERPROFILE="$work/home" APPDATA="$work/home/AppData/Roaming" \
  LOCALAPPDATA="$work/home/AppData/Local" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
mkdir -p "$HOME"
"$build/bench/corvane-gateway-bench" "$nginx_port" "$upstream_port" "$nginx_tls_port" "$tls_upstream_port" "$certs" "$requests" "$stream_mib"
