#!/usr/bin/env bash
# Sets up, builds and runs ostrel-cli with the arguments given.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DOSTREL_TESTS=OFF -DOSTREL_BENCH=OFF >/dev/null
cmake --build build/release -j "$(nproc)" --target ostrel-cli >/dev/null
exec build/release/cli/ostrel-cli "$@"
