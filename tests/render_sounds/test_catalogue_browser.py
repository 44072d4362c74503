#!/usr/bin/python3
"""The sound catalogue page in a real browser: Debian's chromium, headless,
driven through chromedriver, the page opened from the file system with the
network closed.

The page must load with no console error (a missing favicon or a picture
that fails would be one), every player's WAV must decode to the end with
the length its render has (the driver ticks of `--sound N --state S`, each
2048 / 1193180 s), every spectrogram must load at the size the page gives
it, and the link to the web edition must be there. A screenshot goes into
the build tree as the test's artefact.
"""
import os
import pathlib
import subprocess
import sys
import tempfile

from selenium import webdriver
from selenium.webdriver.chrome.service import Service

from render_util import sound_numbers

BIN = pathlib.Path(os.environ["ZB_BIN_DIR"]) / "zingbat-render"
ARTEFACTS = pathlib.Path(os.environ["ZB_ARTEFACT_DIR"])
STATE = "4242"
SECONDS_PER_TICK = 2048 / 1193180
RATE = 48000


def render_ticks(sound):
    """The driver ticks of one sound as --sound renders it: the end line's tick."""
    out = subprocess.run([str(BIN), "--sound", str(sound), "--state", STATE, "--trace", "-"],
                         check=True, capture_output=True, text=True).stdout
    return int(out.splitlines()[-1].split()[0])


def browser(profile):
    opts = webdriver.ChromeOptions()
    opts.binary_location = "/usr/bin/chromium"
    args = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
            "--disable-background-networking", "--disable-component-update", "--disable-sync",
            "--autoplay-policy=no-user-gesture-required", "--window-size=1200,1600",
            f"--user-data-dir={profile}"]
    if os.geteuid() == 0:
        args.append("--no-sandbox")  # chromium refuses to run as root with its sandbox
    # Containers often give /dev/shm only 64 MB, too little for a renderer.
    args.append("--disable-dev-shm-usage")
    for a in args:
        opts.add_argument(a)
    opts.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    service = Service("/usr/bin/chromedriver", log_path=os.devnull)
    return webdriver.Chrome(service=service, options=opts)


# Plays the last 50 ms of every player, muted, one after another, and says
# for each what it decoded: its duration, and whether it reached its end.
PLAY_ENDS = """
const done = arguments[arguments.length - 1];
const players = Array.from(document.querySelectorAll('audio'));
const results = [];
function ready(a) {
  return new Promise((ok) => {
    if (a.readyState >= 1 || a.error) return ok();
    a.addEventListener('loadedmetadata', () => ok(), {once: true});
    a.addEventListener('error', () => ok(), {once: true});
  });
}
(async () => {
  for (const a of players) {
    await ready(a);
    const r = {src: a.getAttribute('src'), duration: a.duration, error: a.error && a.error.code,
               ended: false};
    if (!a.error && isFinite(a.duration)) {
      a.muted = true;
      a.currentTime = Math.max(0, a.duration - 0.05);
      const ended = new Promise((ok) => {
        a.addEventListener('ended', () => ok(true), {once: true});
        a.addEventListener('error', () => ok(false), {once: true});
      });
      try { await a.play(); r.ended = await ended; } catch (e) { r.error = String(e); }
    }
    results.push(r);
  }
  done(results);
})();
"""

PICTURES = """
return Array.from(document.images).map((i) => ({
  src: i.getAttribute('src'), complete: i.complete, natural: i.naturalWidth,
  naturalHeight: i.naturalHeight, width: i.width, height: i.height}));
"""


def main():
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        tmp = pathlib.Path(tmp)
        page_dir = tmp / "catalogue"
        subprocess.run([str(BIN), "--state", STATE, "--catalogue", str(page_dir),
                        "--web-link", "../index.html"], check=True)
        expected = {f"sound-{n:02d}.wav": render_ticks(n) * SECONDS_PER_TICK
                    for n in sound_numbers()}

        driver = browser(tmp / "profile")
        try:
            driver.set_script_timeout(90)
            driver.get((page_dir / "index.html").as_uri())
            results = driver.execute_async_script(PLAY_ENDS)
            pictures = driver.execute_script(PICTURES)
            links = driver.execute_script(
                "return Array.from(document.links).map((a) => a.getAttribute('href'));")
            ARTEFACTS.mkdir(parents=True, exist_ok=True)
            driver.save_screenshot(str(ARTEFACTS / "catalogue.png"))
            log = driver.get_log("browser")
        finally:
            driver.quit()

    for entry in log:
        if entry.get("level") in ("SEVERE", "ERROR"):
            failures.append(f"console: {entry.get('message')}")

    srcs = [r["src"] for r in results]
    if srcs != list(expected):
        failures.append(f"players out of order or missing: {srcs}")
    for r in results:
        want = expected.get(r["src"])
        if r["error"]:
            failures.append(f"{r['src']}: error {r['error']}")
        elif want is None:
            continue
        elif abs(r["duration"] - want) > 2 / RATE:
            failures.append(f"{r['src']}: duration {r['duration']} s, the render is {want:.6f} s")
        elif not r["ended"]:
            failures.append(f"{r['src']}: did not play to its end")

    want_pictures = ["legend.png"] + [f"sound-{n:02d}.png" for n in sound_numbers()]
    if [p["src"] for p in pictures] != want_pictures:
        failures.append(f"pictures: {[p['src'] for p in pictures]}")
    for p in pictures:
        if not p["complete"] or p["natural"] <= 0:
            failures.append(f"{p['src']}: did not load")
        elif (p["natural"], p["naturalHeight"]) != (p["width"], p["height"]):
            failures.append(f"{p['src']}: {p['natural']}x{p['naturalHeight']} shown as "
                            f"{p['width']}x{p['height']}")
    if "../index.html" not in links:
        failures.append(f"no link to the web edition: {links}")

    for f in failures:
        print("FAIL", f)
    print(f"{len(results)} players, {len(pictures)} pictures, screenshot "
          f"{ARTEFACTS / 'catalogue.png'}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
