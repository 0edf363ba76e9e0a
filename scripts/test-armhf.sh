#!/usr/bin/env bash
# The armhf job of the test suite: cross-builds the SDK and its tests for 32-bit ARM
# (OSTREL_SDK_ONLY, cmake/toolchains/armhf.cmake) inside the private root of
# scripts/armhf-root.sh and runs them under qemu-arm-static, then prints one summary
# line. Exits non-zero when the build or a test fails.
#
# Everything runs in its own mount and PID namespace: the source tree is mounted at /src
# in the root, /tmp is a fresh tmpfs, and a process that goes astray under emulation
# (signalling pid -1 after a failed child start, say) reaches only the job's processes.
set -euo pipefail
cd "$(dirname "$0")/.."

start=$(date +%s)
root=$(bash scripts/armhf-root.sh)
jobs=$(nproc)
log=build/armhf-ctest.log
mkdir -p build

# Inside the root: configure, build, test.
job='
set -euo pipefail
cd /src
# Optimised as the release build, but without debug information, which only slows the job.
cmake -S . -B build/armhf -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/armhf.cmake -DOSTREL_SDK_ONLY=ON \
  -DOSTREL_WERROR=ON -DOSTREL_BENCH=OFF -DOSTREL_LOG_ROOT=/src/build/armhf/logroot --no-warn-unused-cli >/dev/null
cmake --build build/armhf -j "$1"
ctest --test-dir build/armhf -j "$1" --output-on-failure --timeout 600
'

# The crypto tests read their known answers from the source tree (tests/data/kat); a folder
# named by OSTREL_KAT_DIR instead is shown to them at /mnt.
kat=${OSTREL_KAT_DIR:-}

rc=0
unshare --pid --fork --mount --propagation private -- bash -euo pipefail -c '
  root=$1 src=$2 kat=$3
  shift 3
  mount -t proc proc "$root/proc"
  mount -t tmpfs tmpfs "$root/tmp"
  mount --bind "$src" "$root/src"
  env=(PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8)
  if [ -n "$kat" ]; then
    mount --bind -o ro "$kat" "$root/mnt"
    env+=(OSTREL_KAT_DIR=/mnt)
  fi
  exec chroot "$root" /usr/bin/env -i "${env[@]}" bash -c "$@"
' _ "$root" "$PWD" "$kat" "$job" _ "$jobs" 2>&1 | tee "$log" || rc=$?

secs=$(($(date +%s) - start))
summary=$(grep -E '^[0-9]+% tests passed' "$log" | tail -n 1 || true)
if [ "$rc" -eq 0 ] && [ -n "$summary" ]; then
  echo "armhf: SDK tests under qemu-arm-static: $summary (${secs} s)"
else
  echo "armhf: FAILED: ${summary:-the build or the test run failed} (${secs} s, log: $log)"
  exit 1
fi
