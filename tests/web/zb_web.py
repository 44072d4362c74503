"""The web edition in a real headless Chromium: a private static file
server for build/web (python3 -m http.server, stopped by its PID) and a
browser driven through chromium-driver.

ZB_WEB_DIR names the built page (default: build/web in the tree).
"""
import collections
import contextlib
import json
import os
import queue
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.request

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By

SOURCE_DIR = os.environ.get("ZB_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
WEB_DIR = os.environ.get("ZB_WEB_DIR", os.path.join(SOURCE_DIR, "build", "web"))
BIN_DIR = os.environ.get("ZB_BIN_DIR", os.path.join(SOURCE_DIR, "build", "src"))
RENDER = os.path.join(BIN_DIR, "zingbat-render")
PYTHON = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class StaticServer:
    """python3 -m http.server on a free port of 127.0.0.1, serving WEB_DIR;
    or another server's command line, with {port} and {dir} filled in."""

    def __init__(self, directory=WEB_DIR, command=None):
        self.port = free_port()
        command = command or [PYTHON, "-m", "http.server", "{port}", "--bind", "127.0.0.1",
                              "--directory", "{dir}"]
        self.proc = subprocess.Popen(
            [a.format(port=self.port, dir=directory) for a in command],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.base = f"http://127.0.0.1:{self.port}/"
        deadline = time.monotonic() + 20
        while True:
            try:
                urllib.request.urlopen(self.base + "index.html", timeout=2).read()
                return
            except OSError:
                if time.monotonic() > deadline or self.proc.poll() is not None:
                    self.stop()
                    raise RuntimeError("the static file server did not start")
                time.sleep(0.1)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


class ShapedLink:
    """A relay in front of a server that gives the whole link, every
    connection together and the service worker's fetches included, a
    one-way delay and a cap in each direction, as a slow mobile link does
    (DevTools' throttling sees only the page's own requests). The
    connections share the cap a segment at a time, in turn, as TCP's flows
    share a bottleneck. The default is DevTools' "Fast 3G": 1.6 Mbit/s
    down, 750 kbit/s up, 562.5 ms RTT."""

    SEGMENT = 1460

    def __init__(self, target_port, down_bps=1_600_000, up_bps=750_000, rtt_s=0.5625):
        self.target = ("127.0.0.1", target_port)
        self.delay = rtt_s / 2
        self.closed = False
        # Per direction: the bytes a second, and the connections' waiting
        # segments (deques of bytes) in the order they take turns.
        self.ways = {way: {"rate": bps / 8, "turns": [], "ready": threading.Condition()}
                     for way, bps in (("down", down_bps), ("up", up_bps))}
        for way in self.ways.values():
            threading.Thread(target=self._link, args=(way,), daemon=True).start()
        self.listener = socket.socket()
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(64)
        self.port = self.listener.getsockname()[1]
        self.base = f"http://127.0.0.1:{self.port}/"
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while not self.closed:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            try:
                server = socket.create_connection(self.target)
            except OSError:
                client.close()
                continue
            ends = queue.Queue()  # each direction's end; the second closes both
            for a, b, way in ((client, server, "up"), (server, client, "down")):
                waiting, due = collections.deque(), queue.Queue()
                turn = (waiting, due)
                threading.Thread(target=self._read, args=(a, self.ways[way], turn), daemon=True).start()
                threading.Thread(target=self._write, args=(b, due, ends, (client, server)),
                                 daemon=True).start()

    def _read(self, sock, way, turn):
        waiting, _ = turn
        with way["ready"]:
            way["turns"].append(turn)
        while True:
            try:
                data = sock.recv(self.SEGMENT)
            except OSError:
                data = b""
            with way["ready"]:
                waiting.append(data)  # b"": the end, after the rest
                way["ready"].notify()
            if not data:
                return

    def _link(self, way):
        """Sends one waiting segment of each connection in turn, at the
        link's rate; each arrives a one-way delay after it is sent."""
        free_at = time.monotonic()
        while not self.closed:
            with way["ready"]:
                while not any(w for w, _ in way["turns"]):
                    way["ready"].wait()
                turns = way["turns"]
                turn = next(t for t in turns if t[0])
                turns.remove(turn)
                data = turn[0].popleft()
                if data:
                    turns.append(turn)  # its next segment waits for the others
            free_at = max(free_at, time.monotonic()) + len(data) / way["rate"]
            wait = free_at - time.monotonic()
            if wait > 0:
                time.sleep(wait)
            turn[1].put((free_at + self.delay, data))

    def _write(self, sock, due_q, ends, pair):
        while True:
            due, data = due_q.get()
            wait = due - time.monotonic()
            if wait > 0:
                time.sleep(wait)
            try:
                if not data:
                    sock.shutdown(socket.SHUT_WR)
                    break
                sock.sendall(data)
            except OSError:
                break
        ends.put(True)
        if ends.qsize() == 2:
            for s in pair:
                s.close()

    def stop(self):
        self.closed = True
        self.listener.close()


def chromium_options(profile, autoplay=True, flags=()):
    o = webdriver.ChromeOptions()
    o.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
    for flag in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", f"--user-data-dir={profile}"):
        o.add_argument(flag)
    if os.geteuid() == 0:
        o.add_argument("--no-sandbox")  # Chromium's sandbox refuses to run as root
    # Containers often give /dev/shm only 64 MB, too little for a renderer.
    o.add_argument("--disable-dev-shm-usage")
    if autoplay:
        # Stands in for the gesture that starts the sound (tests only).
        o.add_argument("--autoplay-policy=no-user-gesture-required")
    else:
        # The desktop browser's rule, said outright. Headless Chromium still
        # starts an odd page's audio context without a gesture (about one in
        # fifteen here), so tests of the gesture also ask for it (&gesture=1).
        o.add_argument("--autoplay-policy=document-user-activation-required")
    for flag in flags:
        o.add_argument(flag)
    o.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    return o


class Browser:
    """One headless Chromium with a fresh profile."""

    def __init__(self, autoplay=True, flags=()):
        self.profile = tempfile.mkdtemp(prefix="zb-chromium-")
        service = Service(shutil.which("chromedriver") or "/usr/bin/chromedriver")
        self.driver = webdriver.Chrome(service=service,
                                       options=chromium_options(self.profile, autoplay, flags))
        self.driver.set_script_timeout(600)

    def quit(self):
        try:
            self.driver.quit()
        finally:
            shutil.rmtree(self.profile, ignore_errors=True)

    def open(self, url):
        self.driver.get(url)

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def wait_for(self, script, timeout=120, poll=0.05):
        """Polls `script` (a JS expression) until it is truthy; returns it."""
        deadline = time.monotonic() + timeout
        while True:
            value = self.js("return " + script)
            if value:
                return value
            if time.monotonic() > deadline:
                raise AssertionError(f"timed out waiting for {script}")
            time.sleep(poll)

    def wait_ended(self, timeout=300, after_run=0):
        """The run's end: its status, then its trace; of a run later than
        the page's run number `after_run` (runCount) when given."""
        self.wait_for(f"runCount > {after_run} && window.zingbatTrace !== undefined", timeout)
        return self.js("return window.zingbatStatus"), self.js("return window.zingbatTrace")

    def run_count(self):
        return self.js("return runCount")

    def screen_text(self):
        rows = self.driver.find_elements(By.CSS_SELECTOR, "#screen .row")
        return [r.text for r in rows]

    def status_text(self):
        return self.driver.find_element(By.ID, "status").text

    def console_log(self):
        return self.driver.get_log("browser")

    def type_keys(self, keys):
        """Trusted key events, as from the keyboard."""
        webdriver.ActionChains(self.driver).send_keys(keys).perform()

    def cdp(self, command, params=None):
        return self.driver.execute_cdp_cmd(command, params or {})

    def press(self, key, code, key_code, modifiers=0, text=""):
        """One key through the browser's input pipeline (DevTools'
        Input.dispatchKeyEvent), as the keyboard sends it: KeyboardEvent.key,
        .code, the Windows key code, modifiers (1 Alt, 2 Ctrl, 4 Meta,
        8 Shift) and the text it types."""
        down = {"type": "keyDown" if text else "rawKeyDown", "key": key, "code": code,
                "windowsVirtualKeyCode": key_code, "modifiers": modifiers}
        if text:
            down["text"] = down["unmodifiedText"] = text
        self.cdp("Input.dispatchKeyEvent", down)
        self.cdp("Input.dispatchKeyEvent", {"type": "keyUp", "key": key, "code": code,
                                            "windowsVirtualKeyCode": key_code, "modifiers": modifiers})

    def tap(self, selector):
        """A touch on the middle of the element, as a finger gives it
        (touch emulation must be on)."""
        x, y = self.js("const r = document.querySelector(arguments[0]).getBoundingClientRect();"
                       "return [r.x + r.width / 2, r.y + r.height / 2]", selector)
        point = [{"x": x, "y": y}]
        self.cdp("Input.dispatchTouchEvent", {"type": "touchStart", "touchPoints": point})
        self.cdp("Input.dispatchTouchEvent", {"type": "touchEnd", "touchPoints": []})


@contextlib.contextmanager
def page_session(autoplay=True, flags=()):
    server = StaticServer()
    browser = None
    try:
        browser = Browser(autoplay, flags)
        yield server, browser
    finally:
        if browser:
            browser.quit()
        server.stop()


def render_trace(state, args):
    done = subprocess.run([RENDER, "--state", str(state), "--trace", "-", "--", *args],
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=300)
    return done.returncode, done.stdout.decode()


def render_with_keys(args, keys, state):
    """The render's trace of a run with scripted keys [(tick, hex), ...]."""
    cmd = [RENDER, "--state", str(state), "--trace", "-"]
    for tick, hexkey in keys:
        cmd += ["--key", f"{tick}:{hexkey}"]
    done = subprocess.run(cmd + ["--", *args], stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=300)
    return done.stdout.decode()


def last_tick(trace):
    return int(trace.rstrip("\n").rsplit("\n", 1)[-1].split(" ", 1)[0])


def event_ticks(trace, event):
    """The ticks of the trace's lines that start with `event` ("clear",
    "take", "print Enter ZINGBAT"), in order."""
    return [int(line.split(" ", 1)[0]) for line in trace.splitlines()
            if line.split(" ", 1)[1].startswith(event)]


def matching_key_tick(trace, args, early_keys, late_key, state):
    """The virtual tick at which `late_key` (hex) must arrive, after
    `early_keys` ([(tick, hex), ...]), for the render to give `trace`; None
    when no tick does. The later the key, the longer the render's trace, so
    the tick is found by bisection."""
    lo, hi = max([t for t, _ in early_keys], default=0), last_tick(trace)
    while lo <= hi:
        mid = (lo + hi) // 2
        keys = list(early_keys) + [(mid, late_key)]
        got = render_with_keys(args, keys, state)
        if got == trace:
            return mid
        if len(got) < len(trace):
            lo = mid + 1
        else:
            hi = mid - 1
    return None


# The page's layout as a visitor meets it: the screen's type size (px) and
# box, and every visible control's box ([x, y, width, height], px, named
# by its text or label): the run controls beside the screen (#desk) and the
# links below it; the lowest run control's bottom, the smallest target.
LAYOUT = """
const box = (el) => { const r = el.getBoundingClientRect();
                      return [r.x, r.y, r.width, r.height].map(Math.round); };
const shown = (el) => el.getClientRects().length > 0 && getComputedStyle(el).visibility !== 'hidden' &&
                     !el.closest('details:not([open]) > :not(summary)');
const nameOf = (el) => el.getAttribute('aria-label') || el.textContent.trim() || el.id;
const controls = [...document.querySelectorAll('button, input, summary, a')].filter(shown);
const desk = controls.filter((el) => el.closest('#desk'));
const boxes = {};
for (const el of controls) boxes[nameOf(el)] = box(el);
const smallest = controls.map((el) => [Math.min(...box(el).slice(2)), nameOf(el)]).sort((a, b) => a[0] - b[0])[0];
const rows = document.getElementById('rows');
return {
  type: parseFloat(getComputedStyle(document.getElementById('screen')).fontSize),
  screen: box(document.getElementById('screen')),
  columns: Math.round(rows.getBoundingClientRect().width /
                      (parseFloat(getComputedStyle(document.getElementById('screen')).fontSize) *
                       parseFloat(getComputedStyle(document.documentElement).getPropertyValue('--pc-advance')))),
  boxes, deskNames: desk.map(nameOf),
  lowest: Math.max(...desk.map((el) => el.getBoundingClientRect().bottom)),
  rightmost: Math.max(...desk.map((el) => el.getBoundingClientRect().right)),
  smallest: smallest[0], smallestName: smallest[1],
  sizes: controls.map((el) => [nameOf(el), ...box(el).slice(2)]),
  pageWidth: document.documentElement.scrollWidth,
};
"""


def severe_messages(log):
    return [entry["message"] for entry in log if entry.get("level") == "SEVERE"]


class PageTestCase(unittest.TestCase):
    """One page session (server and browser) for the class; every test ends
    with no error in the browser's console."""

    @classmethod
    def setUpClass(cls):
        cls.session = page_session()
        cls.server, cls.browser = cls.session.__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.session.__exit__(None, None, None)

    def tearDown(self):
        self.assertEqual(severe_messages(self.browser.console_log()), [])
