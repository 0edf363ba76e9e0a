#!/usr/bin/env bash
# Speed of the post-quantum key types of a base revision next to the current tree.
#
#   bench/compare_pq_speed.sh [-b REV] [-r REPEATS] [-c CPU] [-p PROGRAMS] [-f REGEX] [-t SECONDS] [-j JOBS]
#
#   -b REV      base revision (default BASE_REV below: the tree before the speed work)
#   -r REPEATS  runs of each benchmark on each side (default 3; medians count)
#   -c CPU      the one core every run is pinned to (default: the last core)
#   -p PROGRAMS benchmark programs under bench/, comma-separated (default
#               bench_signatures,bench_sdk_kex_ciphers; e.g. bench_falcon)
#   -f REGEX    benchmarks to run, a Google Benchmark filter over the programs
#               (default: Dilithium, Picnic, Kyber-512, NewHope, MSRLN)
#   -t SECONDS  minimum time of one benchmark run (default 0.5)
#   -j JOBS     build jobs (default 4)
#
# The base revision is extracted with git archive into build/compare-pq/base/src (the working
# tree is never touched) and gets the current tree's bench/ folder, so that both sides run
# the same benchmark code against their own SDK; both are built in release mode, only the
# benchmark programs. Each benchmark then runs as its own process, base and current
# back to back (which side goes first alternates), REPEATS times, pinned to CPU with
# taskset. The table gives each side's median CPU time per operation and, as the ratio,
# the median over the pairs of back-to-back runs of before/current, which is the ratio of
# operations per CPU second current/before (a load that changes during the run touches
# both runs of a pair alike), per scheme, set and operation, with the goal where one is
# set. Raw figures go to build/compare-pq/runs.tsv. Installs nothing beyond
# scripts/setup-deps.sh.
set -euo pipefail

BASE_REV=b00be20

root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
repeats=3
cpu=$(($(nproc) - 1))
filter='^(Dilithium|Picnic|Kyber512|NewHope1024Cpa|MSRLN)'
min_time=0.5
jobs=4
base_rev=$BASE_REV
programs=(bench_signatures bench_sdk_kex_ciphers)
while getopts "b:r:c:p:f:t:j:h" opt; do
  case $opt in
    b) base_rev=$OPTARG ;;
    r) repeats=$OPTARG ;;
    c) cpu=$OPTARG ;;
    p) IFS=, read -r -a programs <<<"$OPTARG" ;;
    f) filter=$OPTARG ;;
    t) min_time=$OPTARG ;;
    j) jobs=$OPTARG ;;
    *) sed -n '4,14p' "$0" >&2; exit 2 ;;
  esac
done

bash scripts/setup-deps.sh
work="$root/build/compare-pq"
mkdir -p "$work"

base_commit=$(git rev-parse --verify "$base_rev^{commit}")
base_src="$work/base/src"
if [ "$(cat "$work/base/commit" 2>/dev/null || true)" != "$base_commit" ]; then
  rm -rf "$work/base"
  mkdir -p "$base_src"
  git archive "$base_commit" | tar -x -C "$base_src"
  echo "$base_commit" >"$work/base/commit"
fi
rm -rf "$base_src/bench"
cp -a "$root/bench" "$base_src/bench"

build() { # source folder, build folder
  cmake -S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOSTREL_TESTS=OFF -DOSTREL_BENCH=ON \
    -DOSTREL_WERROR=OFF >/dev/null
  cmake --build "$2" -j "$jobs" --target "${programs[@]}"
}
echo "== build: base $(git rev-parse --short "$base_commit")"
build "$base_src" "$work/base/build"
echo "== build: current tree"
build "$root" "$work/current/build"

# Benchmarks present on both sides, as "program<TAB>name".
list() { # build folder, program
  "$1/bench/$2" --benchmark_list_tests --benchmark_filter="$filter" 2>/dev/null || true
}
cases=()
for prog in "${programs[@]}"; do
  base_names=$(list "$work/base/build" "$prog")
  while IFS= read -r name; do
    [ -n "$name" ] || continue
    if grep -qxF -- "$name" <<<"$base_names"; then
      cases+=("$prog"$'\t'"$name")
    fi
  done < <(list "$work/current/build" "$prog")
done
if [ ${#cases[@]} -eq 0 ]; then
  echo "no benchmark matches $filter on both sides" >&2
  exit 1
fi

runs="$work/runs.tsv"
printf 'side\tprogram\tname\trepeat\tcpu_ns\n' >"$runs"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
echo "== ${#cases[@]} benchmarks x $repeats repeats x 2 sides, pinned to CPU $cpu"
for entry in "${cases[@]}"; do
  prog=${entry%%$'\t'*}
  name=${entry#*$'\t'}
  pattern="^$(printf '%s' "$name" | sed 's/[][\.*^$+?(){}|]/\\&/g')\$"
  for rep in $(seq "$repeats"); do
    sides="base current"
    [ $((rep % 2)) -eq 1 ] || sides="current base"
    for side in $sides; do
      out="$scratch/run.json"
      QT_LOGGING_RULES="*.debug=false" taskset -c "$cpu" "$work/$side/build/bench/$prog" \
        --benchmark_filter="$pattern" --benchmark_min_time="$min_time" \
        --benchmark_format=json >"$out" 2>/dev/null
      python3 - "$out" "$side" "$prog" "$name" "$rep" >>"$runs" <<'PY'
import json, sys
out, side, prog, name, rep = sys.argv[1:]
scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}
for b in json.load(open(out))["benchmarks"]:
    if b["name"] == name and b.get("run_type", "iteration") == "iteration":
        print("%s\t%s\t%s\t%s\t%.1f" % (side, prog, name, rep, b["cpu_time"] * scale[b["time_unit"]]))
PY
    done
  done
  printf '.'
done
echo

python3 - "$runs" "$(git rev-parse --short "$base_commit")" <<'PY'
import csv, re, statistics, sys

runs, base = sys.argv[1:]
times = {}
order = []
for row in csv.DictReader(open(runs), delimiter="\t"):
    key = row["name"]
    if key not in times:
        times[key] = {"base": {}, "current": {}}
        order.append(key)
    times[key][row["side"]][row["repeat"]] = float(row["cpu_ns"])

dilithium_sets = ["weak", "medium", "recommended", "very high"]
picnic_sets = ["L1-FS", "L1-UR", "L3-FS", "L3-UR", "L5-FS", "L5-UR"]
ops = {"Keygen": "key generation", "Sign": "sign", "Verify": "verify"}
kem_ops = ["key pair", "enc", "dec"]
# Goals of the speed work: ratio of operations per CPU second, current/before.
goals = {
    ("Dilithium r1", "key generation"): 2.5, ("Dilithium r1", "sign"): 2.0, ("Dilithium r1", "verify"): 3.5,
    ("Picnic", "key generation"): 10.0, ("Picnic", "sign"): 8.0, ("Picnic", "verify"): 6.0,
    ("Kyber-512", "key pair"): 1.6, ("Kyber-512", "enc"): 1.4, ("Kyber-512", "dec"): 1.4,
}

def describe(name):
    m = re.fullmatch(r"(Dilithium|Picnic)_(Keygen|Sign|Verify)/(\d+)", name)
    if m:
        i = int(m.group(3))
        if m.group(1) == "Dilithium" and i < 4:
            return "Dilithium r1", dilithium_sets[i], ops[m.group(2)]
        if m.group(1) == "Picnic" and 1 <= i <= 6:
            return "Picnic", picnic_sets[i - 1], ops[m.group(2)]
    m = re.fullmatch(r"(Kyber512|NewHope1024Cpa)/keypair_enc_dec:([012])", name)
    if m:
        scheme = "Kyber-512" if m.group(1) == "Kyber512" else "NewHope1024-CPA"
        return scheme, "-", kem_ops[int(m.group(2))]
    m = re.fullmatch(r"MSRLN_(Initiator|Responder|Final)", name)
    if m:
        return "MSRLN", "-", m.group(1).lower()
    return name, "-", "-"

head = ("scheme", "set", "operation", "before us/op", "current us/op", "ratio", "goal")
rows = []
short = []
for name in order:
    t = times[name]
    pairs = sorted(set(t["base"]) & set(t["current"]))
    if not pairs:
        continue
    b, c = statistics.median(t["base"].values()), statistics.median(t["current"].values())
    scheme, pset, op = describe(name)
    goal = goals.get((scheme, op))
    ratio = statistics.median(t["base"][r] / t["current"][r] for r in pairs)
    mark = ""
    if goal:
        mark = ">= %.1f %s" % (goal, "ok" if ratio >= goal else "SHORT")
        if ratio < goal:
            short.append(name)
    rows.append((scheme, pset, op, "%.1f" % (b / 1e3), "%.1f" % (c / 1e3), "%.2f" % ratio, mark))
widths = [max(len(str(r[i])) for r in rows + [head]) for i in range(len(head))]
print("times: median CPU time per operation on each side; ratio: median of before / current over the")
print("runs made back to back; base %s" % base)
for r in [head] + rows:
    print("  ".join(str(v).ljust(w) if i < 3 else str(v).rjust(w) if i < 6 else str(v)
                    for i, (v, w) in enumerate(zip(r, widths))).rstrip())
if short:
    print("below goal: " + ", ".join(short))
PY
echo "raw figures: $runs"
