#!/usr/bin/python3
"""What the web edition costs while nothing plays: the CPU of every process
of a fresh headless Chromium (browser, renderer, GPU, audio and network
services), read from /proc over SECONDS of a POUNCE wait, and over SECONDS
after a run has ended. Printed as shares of one core, per process kind and
in all; the goal for the POUNCE wait is at most 0.5 % in all.

    scripts/bench-web-idle.py [--seconds S] [--settle S] [WEB_DIR]

WEB_DIR defaults to build/web (scripts/web.sh). Uses the web tests' helpers
(tests/web/zb_web.py): a private static file server and a fresh headless
Chromium, as the tests run it.
"""
import argparse
import os
import sys
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "web"))


def children_of(pid):
    """Every process below `pid`, from /proc's parent links."""
    parent = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            stat = open(f"/proc/{entry}/stat").read()
        except OSError:
            continue
        parent[int(entry)] = int(stat[stat.rindex(")") + 2:].split()[1])
    found, todo = set(), [pid]
    while todo:
        p = todo.pop()
        for child, ppid in parent.items():
            if ppid == p and child not in found:
                found.add(child)
                todo.append(child)
    return found


def kind_of(pid):
    try:
        # Chromium rewrites its children's command lines as one string.
        args = open(f"/proc/{pid}/cmdline", "rb").read().replace(b"\0", b" ").split()
    except OSError:
        return None
    if not args or b"chrom" not in args[0]:
        return None
    kind, sub = "browser", ""
    for a in args:
        if a.startswith(b"--type="):
            kind = a[7:].decode()
        elif a.startswith(b"--utility-sub-type="):
            sub = a[19:].decode().split(".")[0]
    return f"{kind} ({sub})" if sub else kind


def cpu_seconds(pids):
    """pid -> user + system CPU seconds, threads that ended included."""
    hz = os.sysconf("SC_CLK_TCK")
    out = {}
    for pid in pids:
        try:
            stat = open(f"/proc/{pid}/stat").read()
        except OSError:
            continue
        fields = stat[stat.rindex(")") + 2:].split()
        out[pid] = (int(fields[11]) + int(fields[12])) / hz
    return out


def measure(browser, seconds, what):
    driver_pid = browser.driver.service.process.pid
    pids = {p for p in children_of(driver_pid) if kind_of(p)}
    kinds = {p: kind_of(p) for p in pids}
    before, t0 = cpu_seconds(pids), time.monotonic()
    time.sleep(seconds)
    after, wall = cpu_seconds(pids), time.monotonic() - t0
    share = {}
    for pid, used in after.items():
        if pid in before:
            share[kinds[pid]] = share.get(kinds[pid], 0.0) + (used - before[pid]) / wall * 100
    total = sum(share.values())
    print(f"{what}, {wall:.1f} s, % of one core:")
    for kind, used in sorted(share.items(), key=lambda kv: -kv[1]):
        print(f"  {used:5.2f} %  {kind}")
    print(f"  {total:5.2f} %  all {len(after)} processes together")
    return total


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--seconds", type=float, default=15)
    ap.add_argument("--settle", type=float, default=3, help="seconds before measuring")
    ap.add_argument("web_dir", nargs="?")
    a = ap.parse_args()
    if a.web_dir:
        os.environ["ZB_WEB_DIR"] = os.path.abspath(a.web_dir)
    import zb_web  # noqa: E402  (reads ZB_WEB_DIR)

    print(f"web edition: {zb_web.WEB_DIR}; load average {' '.join(f'{x:.2f}' for x in os.getloadavg())}")
    with zb_web.page_session() as (server, browser):
        browser.open(server.base + "index.html?arg=pounce")
        browser.wait_for("phase === 'running'", 60)
        time.sleep(a.settle)
        pounce = measure(browser, a.seconds, "the POUNCE wait")
        if browser.js("return window.zingbatTiming.firstSoundMs") is not None:
            raise RuntimeError("the POUNCE wait played")
    with zb_web.page_session() as (server, browser):
        browser.open(server.base + "index.html?arg=1")
        browser.wait_ended()
        time.sleep(a.settle)
        measure(browser, a.seconds, "after a run's end")
    goal = 0.5
    print(f"POUNCE wait: {pounce:.2f} % of a core (goal: at most {goal} %): "
          + ("met" if pounce <= goal else "NOT met"))


if __name__ == "__main__":
    main()
