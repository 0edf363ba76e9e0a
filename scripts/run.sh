#!/usr/bin/env bash
# Sets up, builds and runs ostrel-cli with the arguments given. When no VPN service
# listens on 127.0.0.1:22143, it first starts the stand-in service with a small demo
# scenario (and a fake systemctl, so the machine's service manager is left alone).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DOSTREL_TESTS=OFF -DOSTREL_BENCH=OFF \
  -DOSTREL_STANDIN=ON >/dev/null
cmake --build build/release -j "$(nproc)" --target ostrel-cli ostrel-standin-service >/dev/null

# A listener on the service port, read from the kernel's tables (22143 is 567F; state 0A is LISTEN).
service_listening() {
  awk 'NR > 1 && $4 == "0A" && $2 ~ /:567F$/ { found = 1 } END { exit !found }' /proc/net/tcp /proc/net/tcp6 2>/dev/null
}

if service_listening; then
  exec build/release/cli/ostrel-cli "$@"
fi

echo "No VPN service on 127.0.0.1:22143: starting the stand-in service with a demo scenario"
coproc STANDIN { exec build/release/tests/ostrel-standin-service --scenario tests/standin/scenarios/demo.json; }
standin_pid=$STANDIN_PID
trap 'kill "$standin_pid" 2>/dev/null || true' EXIT
read -r -t 10 ready <&"${STANDIN[0]}" || true
if [[ "${ready:-}" != listening* ]]; then
  echo "the stand-in service did not start" >&2
  exit 1
fi
status=0
PATH="$PWD/tests/support/fake-bin:$PATH" build/release/cli/ostrel-cli "$@" || status=$?
exit "$status"
