#!/usr/bin/python3
"""The web edition's first visit on a slow link: the time from the start of
the navigation to the LOUDLOCK prompt on the screen, in a fresh headless
Chromium each time, through a relay that delays and caps the whole link
(tests/web/zb_web.py's ShapedLink: every connection, the service worker's
fetches included), in front of python3 -m http.server and, where BusyBox is
installed, its httpd with the .gz files (scripts/web-httpd.conf). Prints
each run's figure and the median.

    bench/bench-web-link.py [--runs N] [--down BPS] [--up BPS] [--rtt S] [WEB_DIR]
"""
import argparse
import os
import shutil
import statistics
import sys

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "web"))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--down", type=float, default=1_600_000)
    ap.add_argument("--up", type=float, default=750_000)
    ap.add_argument("--rtt", type=float, default=0.5625)
    ap.add_argument("web_dir", nargs="?")
    a = ap.parse_args()
    if a.web_dir:
        os.environ["ZB_WEB_DIR"] = os.path.abspath(a.web_dir)
    import zb_web  # noqa: E402  (reads ZB_WEB_DIR)

    servers = [("python3 -m http.server", None)]
    busybox = shutil.which("busybox")
    if busybox:
        servers.append(("BusyBox httpd with .gz", [
            busybox, "httpd", "-f", "-p", "127.0.0.1:{port}", "-h", "{dir}",
            "-c", os.path.join(ROOT, "scripts", "web-httpd.conf")]))
    print(f"web edition: {zb_web.WEB_DIR}; link {a.down / 1e6:.2f} Mbit/s down, "
          f"{a.up / 1e6:.2f} Mbit/s up, {a.rtt * 1000:.0f} ms RTT")
    for name, command in servers:
        server = zb_web.StaticServer(command=command)
        link = zb_web.ShapedLink(server.port, a.down, a.up, a.rtt)
        figures = []
        try:
            for _ in range(a.runs):
                browser = zb_web.Browser()
                try:
                    browser.open(link.base + "index.html?arg=loudlock")
                    figures.append(browser.wait_for("window.zingbatTiming.firstTextMs", 120) / 1000)
                finally:
                    browser.quit()
        finally:
            link.stop()
            server.stop()
        runs = " ".join(f"{f:.2f}" for f in figures)
        print(f"{name}: time to the prompt, median {statistics.median(figures):.2f} s (runs: {runs})")


if __name__ == "__main__":
    main()
