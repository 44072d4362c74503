#!/usr/bin/python3
"""Where the web edition's controls are, window by window (DevTools' device
emulation, phones with touch): the screen's type size and box, each
control's box, the lowest control's bottom against the window's height,
and the smallest target; with --shots DIR a screenshot of each window.

    scripts/web-layout.py [--shots DIR] [WEB_DIR]
"""
import argparse
import base64
import os
import sys

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "web"))

# (width, height, a phone)
WINDOWS = ((640, 360, True), (740, 360, True), (844, 390, True), (915, 412, True),
           (360, 640, True), (390, 844, True), (1024, 768, False), (1280, 800, False))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--shots")
    ap.add_argument("web_dir", nargs="?")
    a = ap.parse_args()
    if a.web_dir:
        os.environ["ZB_WEB_DIR"] = os.path.abspath(a.web_dir)
    import zb_web  # noqa: E402  (reads ZB_WEB_DIR)

    with zb_web.page_session() as (server, browser):
        for width, height, phone in WINDOWS:
            browser.cdp("Emulation.setDeviceMetricsOverride", {
                "width": width, "height": height, "deviceScaleFactor": 3 if phone else 1, "mobile": phone})
            browser.open(server.base + "index.html?arg=pounce")
            browser.wait_for("phase === 'running'", 60)
            got = browser.js(zb_web.LAYOUT)
            print(f"{width}x{height}{' phone' if phone else ''}: screen type {got['type']:.1f} px, "
                  f"box {got['screen']}; lowest control's bottom {got['lowest']:.0f} of {height}; "
                  f"smallest target {got['smallest']:.0f} px ({got['smallestName']}); "
                  f"Stop {got['boxes']['Stop']}, Mute {got['boxes']['Mute']}, Run {got['boxes']['Run']}, "
                  f"Esc {got['boxes']['Esc']}, Shift {got['boxes']['Shift']}")
            if a.shots:
                os.makedirs(a.shots, exist_ok=True)
                shot = browser.cdp("Page.captureScreenshot", {"format": "png"})
                with open(os.path.join(a.shots, f"{width}x{height}.png"), "wb") as f:
                    f.write(base64.b64decode(shot["data"]))


if __name__ == "__main__":
    main()
