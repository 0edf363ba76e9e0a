#!/usr/bin/env bash
# Benchmarks the SDK reactor and HTTP client against a local nginx and the comparators.
#
#   bench/run_reactor_http.sh [benchmark options...]   e.g. --benchmark_filter=Http
#
# - Installs what only the benchmark needs (nginx, libcurl and libuv headers) when missing,
#   without starting the packaged service; a packaged nginx that the install started is
#   stopped again, and one that was running before is left alone.
# - Runs nginx with its own configuration on 127.0.0.1:18080 (one worker, pinned to a CPU
#   apart from the client's, access log off, static 1 KiB and 48 KiB files), and always
#   stops it at the end.
# - Runs the benchmark pinned to other CPUs, without the right to real-time scheduling, so
#   that the SDK workers and the comparators run under the same (normal) policy.
# BUILD_DIR (default build/bench) is configured and the benchmark target built there.
# WRAP (optional) is put before the benchmark command, e.g. WRAP="strace -c -f -o calls.txt"
# to count system calls per request.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build/bench}"
port=18080
work="$(mktemp -d /tmp/ostrel-bench.XXXXXX)"
nginx_pid=""

packaged_nginx_running() { [ -s /run/nginx.pid ] && kill -0 "$(cat /run/nginx.pid)" 2>/dev/null; }

cleanup() {
  if [ -n "$nginx_pid" ] && kill -0 "$nginx_pid" 2>/dev/null; then
    kill -QUIT "$nginx_pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$nginx_pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$nginx_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

need=()
command -v nginx >/dev/null || [ -x /usr/sbin/nginx ] || need+=(nginx)
[ -f /usr/include/x86_64-linux-gnu/curl/curl.h ] || [ -f /usr/include/curl/curl.h ] || need+=(libcurl4-openssl-dev)
[ -f /usr/include/uv.h ] || need+=(libuv1-dev)
if [ "${#need[@]}" -gt 0 ]; then
  was_running=0
  packaged_nginx_running && was_running=1
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need[@]}"
  if [ "$was_running" = 0 ] && packaged_nginx_running; then
    (service nginx stop || /usr/sbin/nginx -s quit) >/dev/null 2>&1 || true
  fi
fi
nginx_bin="$(command -v nginx || echo /usr/sbin/nginx)"

cpus=($(taskset -pc $$ | sed 's/.*: //' | tr ',' '\n' | while IFS=- read -r a b; do seq "$a" "${b:-$a}"; done))
[ "${#cpus[@]}" -ge 2 ] || { echo "needs at least two CPUs" >&2; exit 1; }
server_cpu="${cpus[-1]}"
client_cpus="$(printf '%s,' "${cpus[@]:0:${#cpus[@]}-1}" | sed 's/,$//')"
[ "${#cpus[@]}" -ge 4 ] && client_cpus="${cpus[0]},${cpus[1]}"
affinity=1
for _ in $(seq "$server_cpu"); do affinity="${affinity}0"; done

mkdir -p "$work/www" "$work/logs" "$work/tmp"
chmod 755 "$work" "$work/www" # nginx's worker runs as an unprivileged user
head -c 1024 /dev/urandom >"$work/www/1k.bin"
head -c 49152 /dev/urandom >"$work/www/48k.bin"
cat >"$work/nginx.conf" <<EOF
worker_processes 1;
worker_cpu_affinity $affinity;
daemon off;
pid $work/nginx.pid;
error_log $work/logs/error.log warn;
events { worker_connections 4096; }
http {
  access_log off;
  client_body_temp_path $work/tmp;
  proxy_temp_path $work/tmp;
  fastcgi_temp_path $work/tmp;
  uwsgi_temp_path $work/tmp;
  scgi_temp_path $work/tmp;
  keepalive_requests 100000;
  server {
    listen 127.0.0.1:$port reuseport backlog=4096;
    root $work/www;
    location = /post { return 200 "ok"; }
  }
}
EOF
"$nginx_bin" -p "$work" -c "$work/nginx.conf" &
nginx_pid=$!
status=""
for _ in $(seq 50); do
  status="$( (exec 3<>/dev/tcp/127.0.0.1/$port && printf 'GET /1k.bin HTTP/1.0\r\n\r\n' >&3 && head -n1 <&3) 2>/dev/null || true)"
  [ -n "$status" ] && break
  sleep 0.1
done
case "$status" in
  *" 200 "*) ;;
  *) echo "nginx on 127.0.0.1:$port does not serve the test files: '$status'" >&2; exit 1 ;;
esac

[ -f "$build/CMakeCache.txt" ] ||
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOSTREL_TESTS=OFF -DOSTREL_BENCH=ON >/dev/null
cmake "$build" >/dev/null # finds the comparators' headers installed above
cmake --build "$build" -j3 --target bench_reactor_http >/dev/null

echo "# cores: $(nproc), kernel: $(uname -r), tcp_tw_reuse: $(sysctl -n net.ipv4.tcp_tw_reuse)," \
  "client CPUs: $client_cpus, server CPU: $server_cpu, policy: normal for both (CAP_SYS_NICE dropped)"
read -r -a wrap <<<"${WRAP:-}"
run=(taskset -c "$client_cpus" "${wrap[@]}" "$build/bench/bench_reactor_http" --benchmark_counters_tabular=true "$@")
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null; then
  run=(setpriv --inh-caps=-sys_nice --bounding-set=-sys_nice "${run[@]}")
fi
"${run[@]}"
