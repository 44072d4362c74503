#!/usr/bin/python3
"""What the web edition costs while nothing plays: the CPU of every process
of a fresh headless Chromium (browser, renderer, GPU, audio and network
services), read from /proc over two spans of SECONDS each of a POUNCE wait
and two after a run has ended (the first from the wait's start, or the
run's end, while the cursor still blinks for its first 10 s; the second
after it), and over SECONDS of a page with no script (the browser's floor). Printed as
shares of one core, per process kind, for the page's processes (all but the
browser's own process and the renderer of its user interface) and for all
together; the goal for a POUNCE wait is at most 0.5 % for the page's
processes together.

    bench/bench-web-idle.py [--seconds S] [--settle S] [WEB_DIR]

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


BROWSER_UI = "renderer (the browser's own UI)"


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
        elif a == b"--top-chrome-webui":
            # The browser's own user interface (its address bar's popup),
            # which headless Chromium runs too.
            return BROWSER_UI
    return f"{kind} ({sub})" if sub else kind


def cpu_seconds(pids):
    """(pid, tid) -> CPU seconds run, from the scheduler's own nanosecond
    count (/proc/.../schedstat): the tick counts of /proc/PID/stat are
    sampled 100 times a second, too coarse for a few milliseconds a second
    on a loaded machine. A thread that ends within the span takes its time
    with it; Chromium's threads live long."""
    out = {}
    for pid in pids:
        try:
            tids = os.listdir(f"/proc/{pid}/task")
        except OSError:
            continue
        for tid in tids:
            try:
                out[(pid, tid)] = int(open(f"/proc/{pid}/task/{tid}/schedstat").read().split()[0]) / 1e9
            except OSError:
                pass
    return out


def thread_name(pid, tid):
    try:
        return open(f"/proc/{pid}/task/{tid}/comm").read().strip()
    except OSError:
        return "?"


def measure(browser, seconds, what):
    driver_pid = browser.driver.service.process.pid
    pids = {p for p in children_of(driver_pid) if kind_of(p)}
    kinds = {p: kind_of(p) for p in pids}
    before, t0 = cpu_seconds(pids), time.monotonic()
    time.sleep(seconds)
    after, wall = cpu_seconds(pids), time.monotonic() - t0
    share = {}
    threads = []
    for (pid, tid), used in after.items():
        # A thread started within the span counts from its start.
        used = (used - before.get((pid, tid), 0.0)) / wall * 100
        share[kinds[pid]] = share.get(kinds[pid], 0.0) + used
        threads.append((used, kinds[pid], thread_name(pid, tid)))
    total = sum(share.values())
    page = total - share.get("browser", 0.0) - share.get(BROWSER_UI, 0.0)
    print(f"{what}, {wall:.1f} s, % of one core:")
    for kind, used in sorted(share.items(), key=lambda kv: -kv[1]):
        print(f"  {used:5.2f} %  {kind}")
    busiest = ", ".join(f"{name} ({kind}) {used:.2f} %" for used, kind, name in sorted(threads)[::-1][:4])
    print(f"          busiest threads: {busiest}")
    print(f"  {page:5.2f} %  the page's processes together (all but the browser's own and its UI)")
    print(f"  {total:5.2f} %  all {len(pids)} processes together")
    return page


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--seconds", type=float, default=15)
    ap.add_argument("web_dir", nargs="?")
    a = ap.parse_args()
    if a.web_dir:
        os.environ["ZB_WEB_DIR"] = os.path.abspath(a.web_dir)
    import zb_web  # noqa: E402  (reads ZB_WEB_DIR)

    print(f"web edition: {zb_web.WEB_DIR}; load average {' '.join(f'{x:.2f}' for x in os.getloadavg())}")
    with zb_web.page_session() as (server, browser):
        browser.open(server.base + "index.html?arg=pounce")
        browser.wait_for("phase === 'running'", 60)
        first = measure(browser, a.seconds, "the POUNCE wait's first span (the cursor blinks for 10 s)")
        later = measure(browser, a.seconds, "the POUNCE wait's second span")
        if browser.js("return window.zingbatTiming.firstSoundMs") is not None:
            raise RuntimeError("the POUNCE wait played")
    with zb_web.page_session() as (server, browser):
        browser.open(server.base + "index.html?arg=1")
        browser.wait_ended()
        measure(browser, a.seconds, "after a run's end, the first span (the cursor blinks for 10 s)")
        measure(browser, a.seconds, "after a run's end, the second span")
    with zb_web.page_session() as (server, browser):
        browser.open(server.base + "favicon.svg")
        measure(browser, a.seconds, "a page with no script (the icon alone)")
    goal = 0.5
    for what, share in (("first span", first), ("second span", later)):
        print(f"POUNCE wait, {what}: {share:.2f} % of a core for the page's processes "
              f"(goal: at most {goal} %): " + ("met" if share <= goal else "NOT met"))


if __name__ == "__main__":
    main()
