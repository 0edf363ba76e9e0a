#!/usr/bin/env bash
# ZIP write and read throughput of QelZip next to Debian's libzip on a 50 MiB corpus.
# Installs libzip-dev (for this benchmark only), builds bench_zip in build/bench and
# prints each figure and QelZip's ratio to libzip (goal: throughput >= 0.9, archive
# size <= 1.02).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-deps.sh
if ! dpkg-query -W -f='${Status}' libzip-dev 2>/dev/null | grep -q 'install ok installed'; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends libzip-dev
fi

cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DOSTREL_TESTS=OFF -DOSTREL_BENCH=ON >/dev/null
cmake --build build/bench -j "${JOBS:-3}" --target bench_zip
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
QT_LOGGING_RULES="*.debug=false" TMPDIR="$scratch" build/bench/bench/bench_zip --benchmark_out="$scratch/zip.json" --benchmark_out_format=json
python3 - "$scratch/zip.json" <<'PY'
import json, sys
runs = {b["name"].split("/")[0]: b for b in json.load(open(sys.argv[1]))["benchmarks"]}
for op in ("Write", "Read"):
    ours, theirs = runs["BM_%sQelZip" % op], runs["BM_%sLibzip" % op]
    a, b = ours["bytes_per_second"] / 2**20, theirs["bytes_per_second"] / 2**20
    print("%-5s QelZip %7.1f MiB/s  libzip %7.1f MiB/s  ratio %.2f" % (op, a, b, a / b))
size_ours, size_theirs = runs["BM_WriteQelZip"]["archive_bytes"], runs["BM_WriteLibzip"]["archive_bytes"]
print("Size  QelZip %d bytes  libzip %d bytes  ratio %.4f" % (size_ours, size_theirs, size_ours / size_theirs))
PY
