#!/usr/bin/env bash
# The armhf job of the test suite: cross-builds the whole tree but the benchmarks for
# 32-bit ARM (cmake/toolchains/armhf.cmake, Qt 5 from Debian's armhf packages, warnings as
# errors) inside the private root of scripts/armhf-root.sh, runs its tests under
# qemu-arm-static and prints what it left out, with the reasons (tests/emulation.cmake),
# and one summary line. Exits non-zero when the build or a test fails. The armhf program
# stays as build/armhf/cli/ostrel-cli.
#
# The tests that drive the real program (the end-to-end tests and test_cli_parse) run
# natively: the amd64 programs and stand-in service of the machine's own test build
# (build/test, made by scripts/test.sh) start the armhf ostrel-cli through the emulator,
# so only the program under test is emulated.
#
# Everything runs in its own mount and PID namespace: the source tree is mounted in the
# root at its own path (so the amd64 programs find their files), /tmp is a fresh tmpfs,
# /dev/pts a fresh instance, and a process that goes astray under emulation (signalling
# pid -1 after a failed child start, say) reaches only the job's processes.
set -euo pipefail
cd "$(dirname "$0")/.."

start=$(date +%s)
src=$PWD
native=build/test
build=build/armhf
log=build/armhf-ctest.log
jobs=$(nproc)

if [ ! -f "$native/build.ninja" ]; then
  echo "armhf: the amd64 test build $native is missing; scripts/test.sh makes it first" >&2
  exit 1
fi
# The job holds its root (a shared lock on its .ready) so that no run of another package
# list removes it meanwhile; a root removed before the lock was taken is made again.
root=
for _ in 1 2 3; do
  root=$(bash scripts/armhf-root.sh)
  if command exec 8<"$root/.ready" && flock -s 8 && [ -e "$root/.ready" ]; then
    break
  fi
  root=
done
if [ -z "$root" ]; then
  echo "armhf: the armhf root was removed under the job three times" >&2
  exit 1
fi

# The amd64 programs that drive the armhf one, and the stand-in: nothing to do after
# scripts/test.sh.
cmake --build "$native" -j "$jobs"

# A build folder configured at another path (or by the SDK-only job of old) starts afresh.
if [ -f "$build/CMakeCache.txt" ] &&
  ! grep -qx "CMAKE_HOME_DIRECTORY:INTERNAL=$src" "$build/CMakeCache.txt"; then
  rm -rf "$build"
fi

# Inside the root: configure, build, test.
job='
set -euo pipefail
src=$1 native=$2 build=$3 jobs=$4
cd "$src"
# Optimised as the release build, but without debug information, which only slows the job.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/armhf.cmake -DOSTREL_SDK_ONLY=OFF \
  -DOSTREL_WERROR=ON -DOSTREL_BENCH=OFF -DOSTREL_LOG_ROOT="$src/$build/logroot" \
  -DOSTREL_E2E_DRIVER_DIR="$src/$native/tests" --no-warn-unused-cli >/dev/null
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" -j "$jobs" --output-on-failure --timeout 600
'

# The crypto tests read their known answers from the source tree (tests/data/kat); a folder
# named by OSTREL_KAT_DIR instead is shown to them at /mnt.
kat=${OSTREL_KAT_DIR:-}

mkdir -p build
rc=0
unshare --pid --fork --mount --propagation private -- bash -euo pipefail -c '
  root=$1 src=$2 kat=$3
  shift 3
  mount -t proc proc "$root/proc"
  mount -t tmpfs tmpfs "$root/tmp"
  mount -t devpts -o newinstance,ptmxmode=0666 devpts "$root/dev/pts"
  mkdir -p "$root$src"
  mount --bind "$src" "$root$src"
  env=(PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8)
  if [ -n "$kat" ]; then
    mount --bind -o ro "$kat" "$root/mnt"
    env+=(OSTREL_KAT_DIR=/mnt)
  fi
  exec chroot "$root" /usr/bin/env -i "${env[@]}" bash -c "$@"
' _ "$root" "$src" "$kat" "$job" _ "$src" "$native" "$build" "$jobs" 2>&1 | tee "$log" || rc=$?

secs=$(($(date +%s) - start))
not_run=$build/tests/not-emulated.txt
if [ -f "$not_run" ]; then
  sed 's/^/armhf: not run: /' "$not_run"
fi

summary=$(grep -E '^[0-9]+% tests passed' "$log" | tail -n 1 || true)
if [ "$rc" -ne 0 ] || [ -z "$summary" ]; then
  echo "armhf: FAILED: ${summary:-the build or the test run failed} (${secs} s, log: $log)"
  exit 1
fi
# The tests that passed, by group (their label), and the programs driven from amd64.
ctest --test-dir "$build" --show-only=json-v1 >"$build/tests.json"
ran=$(python3 - "$build/tests.json" "$log" "$build/tests/native-drivers.txt" <<'PY'
import json, re, sys
names = {"sdk": "SDK", "data": "data core", "service": "service link", "cli": "command line",
         "e2e": "end to end", "remote": "remote clients", "models": "front-end models",
         "fuzz": "fuzz seeds", "build": "build"}
group = {}
for test in json.load(open(sys.argv[1]))["tests"]:
    for prop in test.get("properties", []):
        if prop["name"] == "LABELS":
            group[test["name"]] = prop["value"][0]
passed = re.findall(r"Test +#\d+: (\S+) \.+ +Passed", open(sys.argv[2]).read())
counts = {g: sum(1 for t in passed if group.get(t) == g) for g in names}
parts = ", ".join(f"{names[g]} {n}" for g, n in counts.items() if n)
try:
    drivers = [d for d in open(sys.argv[3]).read().split() if d in passed]
except OSError:
    drivers = []
line = f"{len(passed)} test programs passed: {parts}; {len(passed) - len(drivers)} ran under qemu-arm-static"
if drivers:
    line += f", {len(drivers)} on amd64 against the armhf ostrel-cli under it ({', '.join(drivers)})"
print(line)
PY
)
left=$(grep -c . "$not_run" 2>/dev/null || true)
echo "armhf: $ran; ${left:-0} left out (listed above); $summary (${secs} s)"
