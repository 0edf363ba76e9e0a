#!/usr/bin/env python3
"""The whole `--serverlist` and `--serverlist --ping` road of the real ostrel-cli against the
stand-in service, with large generated server lists.

For each scenario the script writes a stand-in scenario file (N servers, either spread over
200 locations or with a location of their own, and a ping answer for every address), starts
the stand-in, runs the client once and reports the client's own CPU time (user + system) and
peak resident memory, taken from the kernel's accounting of that one child process.

Three modes per scenario: "list" (`--serverlist`), "ping" (`--serverlist --ping`, every ping
answered at once) and "late" (`--serverlist --ping` with every answer held back for 5000 ms,
so that each request ends by its 4000 ms time-out before its answer comes).

The program talks to the service on the fixed port 22143, so the runs happen in a private
network namespace when the script may make one (root): other runs on the machine, the test
suite's among them, keep their own loopback. Without one, the port must be free.

Usage:
  bench/serverlist_road.py [--build-dir DIR] [--no-build] [--sizes 1000,10000,100000]
                           [--repeat N] [--jobs N] [--skip-ping-above N] [--no-late]
The release build is configured and built in DIR (default build/bench-release) unless
--no-build is given.
"""
import argparse
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FAKE_BIN = os.path.join(ROOT, "tests", "support", "fake-bin")
NAMESPACE_MARK = "OSTREL_BENCH_IN_NETNS"


def build(build_dir, jobs):
    subprocess.run(["cmake", "-S", ROOT, "-B", build_dir, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                    "-DOSTREL_TESTS=OFF", "-DOSTREL_STANDIN=ON", "-DOSTREL_BENCH=ON",
                    "-DOSTREL_LOG_ROOT=" + os.path.join(build_dir, "logroot")],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build_dir, "-j", str(jobs), "--target", "ostrel-cli",
                    "ostrel-standin-service"], check=True)


def scenario(count, locations, seed=14, ping_delay_ms=0):
    """count servers; locations 0 gives every server a location of its own."""
    rng = random.Random(seed * 1000003 + count)
    servers, pings = [], {}
    for i in range(count):
        location = "Loc%d" % (i % locations if locations else i)
        address = "10.%d.%d.%d" % (i >> 16, (i >> 8) & 255, i & 255)
        servers.append({"Address": address, "Address6": "", "Port": 443, "Name": "%s.node%d" % (location, i),
                        "State": "online", "Location": location, "OrderHash": ""})
        pings[address] = rng.randrange(1, 700)
    return {"servers": servers, "update_time": "1700000000", "tunnel": False, "pings": pings,
            "ping_delay_ms": ping_delay_ms, "user_data": {"user": "bench", "password": "bench", "address": "10.9.9.9"}}


def run_once(build_dir, scenario_path, ping, work):
    standin = os.path.join(build_dir, "tests", "ostrel-standin-service")
    cli = os.path.join(build_dir, "cli", "ostrel-cli")
    home = tempfile.mkdtemp(dir=work)
    os.makedirs(os.path.join(home, ".config"))
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"), TMPDIR=home, LC_ALL="C",
               TZ="UTC", PATH=FAKE_BIN + ":" + os.environ.get("PATH", ""),
               FAKE_SYSTEMCTL_LOG=os.path.join(home, "systemctl.log"))
    service = subprocess.Popen([standin, "--scenario", scenario_path], stdout=subprocess.PIPE,
                               stdin=subprocess.PIPE, env=env, text=True)
    try:
        if not service.stdout.readline().startswith("listening"):
            raise RuntimeError("the stand-in did not start")
        out_path = os.path.join(home, "out.txt")
        args = [cli, "--serverlist"] + (["--ping"] if ping else []) + ["--timeout", "600000"]
        with open(out_path, "w") as out:
            started = time.monotonic()
            client = subprocess.Popen(args, stdout=out, stderr=subprocess.STDOUT, env=env)
            _, status, usage = os.wait4(client.pid, 0)
            wall = time.monotonic() - started
        with open(out_path) as out:
            lines = out.read().splitlines()
        ok = os.waitstatus_to_exitcode(status) == 0 and "Task::ServerList: Success!" in lines
        rows = sum(1 for line in lines if line.startswith("| ") and " | " in line[2:]) - 1
        return {"cpu": usage.ru_utime + usage.ru_stime, "user": usage.ru_utime, "sys": usage.ru_stime,
                "rss_mib": usage.ru_maxrss / 1024.0, "wall": wall, "ok": ok, "rows": rows}
    finally:
        service.kill()
        service.wait()
        shutil.rmtree(home, ignore_errors=True)


def enter_namespace():
    """Re-runs the script in a private network namespace with its loopback up, when allowed."""
    if os.environ.get(NAMESPACE_MARK) or shutil.which("unshare") is None:
        return
    probe = subprocess.run(["unshare", "-n", "true"], stderr=subprocess.DEVNULL)
    if probe.returncode != 0:
        print("note: no private network namespace; port 22143 must be free", file=sys.stderr)
        return
    env = dict(os.environ, **{NAMESPACE_MARK: "1"})
    script = "ip link set lo up && exec \"$0\" \"$@\""
    os.execvpe("unshare", ["unshare", "-n", "sh", "-c", script, sys.executable, os.path.abspath(__file__)]
               + sys.argv[1:], env)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build-dir", default=os.path.join(ROOT, "build", "bench-release"))
    parser.add_argument("--no-build", action="store_true")
    parser.add_argument("--sizes", default="1000,10000,100000")
    parser.add_argument("--repeat", type=int, default=1, help="runs per case; the lowest CPU time is kept")
    parser.add_argument("--jobs", type=int, default=3)
    parser.add_argument("--skip-ping-above", type=int, default=100000,
                        help="no --ping run for lists larger than this")
    parser.add_argument("--no-late", action="store_true", help="no run with answers after the time-out")
    args = parser.parse_args()

    if not args.no_build and not os.environ.get(NAMESPACE_MARK):
        build(args.build_dir, args.jobs)
    enter_namespace()

    sizes = [int(s) for s in args.sizes.split(",") if s]
    print("cores: %d (online), build: Release, %s" % (os.cpu_count(), args.build_dir))
    print("%-10s %-9s %-7s %9s %9s %9s %9s %s" % ("servers", "locations", "mode", "cpu_s", "user_s", "sys_s",
                                                   "peak_MiB", "wall_s"))
    work = tempfile.mkdtemp(prefix="ostrel-bench-")
    results = {}
    try:
        for count in sizes:
            for locations in (200, 0):
                paths = {}
                for mode, delay in (("list", 0), ("late", 5000)):
                    paths[mode] = os.path.join(work, "scenario-%d-%d-%s.json" % (count, locations, mode))
                    with open(paths[mode], "w") as f:
                        json.dump(scenario(count, locations, ping_delay_ms=delay), f)
                paths["ping"] = paths["list"]
                for mode in ("list", "ping", "late"):
                    if mode != "list" and count > args.skip_ping_above or mode == "late" and args.no_late:
                        continue
                    runs = [run_once(args.build_dir, paths[mode], mode != "list", work)
                            for _ in range(max(1, args.repeat))]
                    best = min(runs, key=lambda r: r["cpu"])
                    results[(count, locations, mode)] = best
                    status = "" if best["ok"] and best["rows"] == count else \
                        "  FAILED (rows %d)" % best["rows"]
                    print("%-10d %-9s %-7s %9.3f %9.3f %9.3f %9.1f %6.2f%s" % (
                        count, locations or "each", mode, best["cpu"], best["user"],
                        best["sys"], best["rss_mib"], best["wall"], status), flush=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)

    for mode in ("list", "ping", "late"):
        for locations in (200, 0):
            small, large = results.get((10000, locations, mode)), results.get((100000, locations, mode))
            if small and large and small["cpu"] > 0:
                print("CPU(100 000) / CPU(10 000), %s, %s locations: %.1f" % (
                    mode, locations or "one per server,", large["cpu"] / small["cpu"]))


if __name__ == "__main__":
    main()
