#!/usr/bin/python3
"""The web edition's figures in headless Chromium: the page's size (as
served plain and from the .gz files), the time from the gesture to the first
sound and from a key in a POUNCE wait (the audio context asleep) to the
first sound, and the share of a core that the audio threads take while an
endless run plays. What the page costs while nothing plays:
bench/bench-web-idle.py.

    bench/web_figures.py [WEB_DIR]        default build/web (scripts/web.sh)

Uses the web tests' helpers (tests/web/zb_web.py): a private static file
server and a fresh headless Chromium.
"""
import glob
import os
import statistics
import sys
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "web"))
if len(sys.argv) > 1:
    os.environ["ZB_WEB_DIR"] = os.path.abspath(sys.argv[1])
import zb_web  # noqa: E402

# What the page loads for a run (the catalogue only when followed).
PAGE_FILES = ("index.html", "font.css", "zingbat-pc.woff2", "page.js", "zingbat.js", "zingbat.wasm",
              "zingbat-worklet.js", "favicon.svg", "manifest.webmanifest", "sw.js")


def page_size():
    raw = served = 0
    for name in PAGE_FILES:
        path = os.path.join(zb_web.WEB_DIR, name)
        size = os.path.getsize(path)
        gz = os.path.getsize(path + ".gz") if os.path.exists(path + ".gz") else size
        raw += size
        served += gz
        print(f"  {name:22} {size:8d} bytes, {gz:8d} as served from the .gz files")
    print(f"page: {raw} bytes ({raw / 1024:.0f} KiB); {served} bytes ({served / 1024:.0f} KiB) "
          "from a server that sends the .gz files")


def first_sound(tries=5):
    delays = []
    latency = None
    for _ in range(tries):
        with zb_web.page_session(autoplay=False) as (server, browser):
            browser.open(server.base + "index.html?arg=5&gesture=1")
            browser.wait_for("phase === 'gesture'", 30)
            browser.type_keys(" ")
            browser.wait_for("window.zingbatTiming.firstSoundMs !== undefined", 30)
            t = browser.js("return window.zingbatTiming")
            delays.append(t["firstSoundMs"] - t["gestureMs"])
            latency = browser.js("return [audio.context.baseLatency, audio.context.outputLatency]")
    print(f"gesture to the worklet's first sounding block: median {statistics.median(delays):.1f} ms, "
          f"max {max(delays):.1f} ms over {tries} page loads "
          f"(then the output path: baseLatency {latency[0] * 1000:.1f} ms, "
          f"outputLatency {latency[1] * 1000:.1f} ms)")


# DevTools' "Fast 3G": 562.5 ms round trip, 1.44 Mbit/s down, 675 kbit/s up.
FAST_3G = {"offline": False, "latency": 562.5, "downloadThroughput": 1.44e6 / 8,
           "uploadThroughput": 675e3 / 8}


def first_text_on_3g():
    """From the start of the page's load to the program's first text on the
    screen (the help screen), over a throttled link, with the files sent
    plain (python3 -m http.server) and gzipped (BusyBox's httpd, as the
    README runs it); fresh profiles, so nothing cached."""
    conf = os.path.join(ROOT, "scripts", "web-httpd.conf")
    servers = (("sent plain (python3 -m http.server)", None),
               ("sent from the .gz files (busybox httpd)",
                ["busybox", "httpd", "-f", "-p", "127.0.0.1:{port}", "-h", "{dir}", "-c", conf]))
    for what, command in servers:
        times = []
        for _ in range(3):
            server = zb_web.StaticServer(command=command)
            browser = zb_web.Browser()
            try:
                browser.cdp("Network.enable")
                browser.cdp("Network.emulateNetworkConditions", FAST_3G)
                browser.open(server.base + "index.html?arg=%3F")
                times.append(browser.wait_for("window.zingbatTiming.firstTextMs", 120))
            finally:
                browser.quit()
                server.stop()
        print(f"first text on the screen over Fast 3G, {what}: median {statistics.median(times):.0f} ms "
              f"over {len(times)} loads")


def key_to_sound(tries=5):
    """From a key in a POUNCE wait, with the audio context asleep, to the
    worklet's first sounding block."""
    delays = []
    with zb_web.page_session() as (server, browser):
        for _ in range(tries):
            browser.open(server.base + "index.html?arg=pounce")
            browser.wait_for("phase === 'running' && audio.context.state === 'suspended'", 30)
            time.sleep(0.5)
            browser.type_keys("a")
            browser.wait_for("window.zingbatTiming.firstSoundMs !== undefined", 30)
            t = browser.js("return window.zingbatTiming")
            delays.append(t["firstSoundMs"] - t["keyMs"])
    print(f"key in a POUNCE wait (audio asleep) to the worklet's first sounding block: "
          f"median {statistics.median(delays):.1f} ms, max {max(delays):.1f} ms over {tries} page loads")


def chromium_threads():
    """(pid, tid) -> (thread name, CPU ticks) for every Chromium thread."""
    out = {}
    for stat in glob.glob("/proc/[0-9]*/task/[0-9]*/stat"):
        pid, tid = stat.split("/")[2], stat.split("/")[4]
        try:
            exe = os.readlink(f"/proc/{pid}/exe")
            if "chromium" not in exe:
                continue
            s = open(stat).read()
            fields = s[s.rindex(")") + 2:].split()
            out[(pid, tid)] = (s[s.index("(") + 1:s.rindex(")")], int(fields[11]) + int(fields[12]))
        except OSError:
            pass
    return out


def audio_threads(seconds=20):
    with zb_web.page_session() as (server, browser):
        browser.open(server.base + "index.html?state=1")  # endless
        time.sleep(3)
        before, t0 = chromium_threads(), time.monotonic()
        time.sleep(seconds)
        after, wall = chromium_threads(), time.monotonic() - t0
        if browser.js("return window.zingbatStatus") is not None:
            raise RuntimeError("the endless run ended early")
    hz = os.sysconf("SC_CLK_TCK")
    share = {}
    worklet_pid = None
    for key, (name, ticks) in after.items():
        if key not in before:
            continue
        used = (ticks - before[key][1]) / hz / wall * 100
        share[key] = (name, used)
        if name.startswith("Realtime AudioW"):
            worklet_pid = key[0]
    print(f"an endless run for {seconds} s, % of one core:")
    for (pid, tid), (name, used) in sorted(share.items(), key=lambda kv: -kv[1][1])[:8]:
        where = "the page's process" if pid == worklet_pid else f"process {pid}"
        print(f"  {used:5.2f} %  {name:16} ({where})")
    page_total = sum(u for (pid, _), (_, u) in share.items() if pid == worklet_pid)
    print(f"  the page's process in all: {page_total:.2f} %")


if __name__ == "__main__":
    print(f"web edition: {zb_web.WEB_DIR}")
    page_size()
    first_text_on_3g()
    first_sound()
    key_to_sound()
    audio_threads()
