#!/usr/bin/env bash
# Side by side on loopback: the same MCP request (tools/call list_presets) against Korvanta's MCP
# server and against nginx returning the same reply from memory, with wrk. Prints both rates, the
# ratio and Korvanta's p50 and p99. Both servers are started here, in a temporary folder, and
# stopped at the end; every run is bounded by its duration.
#
#   bash bench/mcp_vs_nginx.sh [BUILD_DIR] [SECONDS] [CONNECTIONS] [THREADS]
#
# Needs wrk and nginx-light (`bash scripts/install-deps bench`) and a built bench_mcp_serve.
# nginx runs with Debian's default worker_processes auto.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build}
seconds=${2:-5}
connections=${3:-16}
threads=${4:-2}

for tool in wrk nginx curl; do
  command -v "$tool" >/dev/null || { echo "mcp_vs_nginx: $tool is missing (bash scripts/install-deps bench)" >&2; exit 1; }
done
serve="$build_dir/bench_mcp_serve"
[[ -x "$serve" ]] || { echo "mcp_vs_nginx: $serve is missing; build it first" >&2; exit 1; }

tmp=$(mktemp -d)
nginx_pid=""
cleanup() {
  exec 3>&- 2>/dev/null || true  # closing Korvanta's standard input stops it
  [[ -n "$nginx_pid" ]] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

wait_for() {  # URL: until it answers, at most 10 s
  for _ in $(seq 100); do
    curl -s -o /dev/null "$1" && return 0
    sleep 0.1
  done
  echo "mcp_vs_nginx: $1 did not answer" >&2
  exit 1
}

# Korvanta: its own HOME, so list_presets reads a fresh data folder.
mkdir -p "$tmp/home"
mkfifo "$tmp/stdin"
"$serve" 0 $((seconds * 4 + 60)) "$tmp/home" <"$tmp/stdin" >"$tmp/port" &
exec 3>"$tmp/stdin"
for _ in $(seq 100); do [[ -s "$tmp/port" ]] && break; sleep 0.1; done
korvanta_port=$(head -1 "$tmp/port")
[[ -n "$korvanta_port" ]] || { echo "mcp_vs_nginx: Korvanta did not start" >&2; exit 1; }
korvanta_url="http://127.0.0.1:$korvanta_port/mcp"
wait_for "http://127.0.0.1:$korvanta_port/health"

request='{"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"list_presets"}}'
reply=$(curl -s -H 'Content-Type: application/json' -d "$request" "$korvanta_url")
[[ "$reply" == *'"isError":false'* ]] || { echo "mcp_vs_nginx: unexpected reply: $reply" >&2; exit 1; }

# nginx: the same reply body from memory, on another loopback port.
nginx_port=$(free_port)
mkdir -p "$tmp/nginx/logs"
escaped=${reply//\\/\\\\}
escaped=${escaped//\'/\\\'}
cat >"$tmp/nginx/nginx.conf" <<EOF
worker_processes auto;
daemon off;
pid $tmp/nginx/nginx.pid;
error_log $tmp/nginx/logs/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path $tmp/nginx/body;
  proxy_temp_path $tmp/nginx/proxy;
  fastcgi_temp_path $tmp/nginx/fastcgi;
  server {
    listen 127.0.0.1:$nginx_port;
    location / {
      default_type application/json;
      return 200 '$escaped';
    }
  }
}
EOF
nginx -p "$tmp/nginx" -c "$tmp/nginx/nginx.conf" -e "$tmp/nginx/logs/error.log" &
nginx_pid=$!
nginx_url="http://127.0.0.1:$nginx_port/mcp"
wait_for "$nginx_url"
nginx_reply=$(curl -s -H 'Content-Type: application/json' -d "$request" "$nginx_url")
[[ "$nginx_reply" == "$reply" ]] || { echo "mcp_vs_nginx: nginx answers another body: $nginx_reply" >&2; exit 1; }

cat >"$tmp/post.lua" <<EOF
wrk.method = "POST"
wrk.body = [[$request]]
wrk.headers["Content-Type"] = "application/json"
EOF

run_wrk() {  # URL OUTPUT
  wrk -t"$threads" -c"$connections" -d"${seconds}s" --latency -s "$tmp/post.lua" "$1" >"$2"
  if grep -q 'Non-2xx\|Socket errors' "$2"; then
    echo "mcp_vs_nginx: errors against $1:" >&2
    grep 'Non-2xx\|Socket errors' "$2" >&2
  fi
}
rate() { awk '/^Requests\/sec:/ {print $2}' "$1"; }
percentile() { awk -v p="$2" '$1 == p {print $2}' "$1"; }

echo "tools/call list_presets, reply ${#reply} bytes; wrk ${threads} threads, ${connections} connections, ${seconds} s each"
run_wrk "$korvanta_url" "$tmp/korvanta.txt"
run_wrk "$nginx_url" "$tmp/nginx.txt"
korvanta_rate=$(rate "$tmp/korvanta.txt")
nginx_rate=$(rate "$tmp/nginx.txt")
printf 'Korvanta  %12.0f requests/s   p50 %s   p99 %s\n' "$korvanta_rate" \
  "$(percentile "$tmp/korvanta.txt" 50%)" "$(percentile "$tmp/korvanta.txt" 99%)"
printf 'nginx     %12.0f requests/s   p50 %s   p99 %s\n' "$nginx_rate" \
  "$(percentile "$tmp/nginx.txt" 50%)" "$(percentile "$tmp/nginx.txt" 99%)"
awk -v k="$korvanta_rate" -v n="$nginx_rate" 'BEGIN {printf "ratio     %11.1f%%\n", 100 * k / n}'
