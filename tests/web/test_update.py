"""A new build reaches a returning visitor whole. The server is
python3 -m http.server, which sends Last-Modified and no Cache-Control,
so the browser's HTTP cache may reuse a file long after it changed; the
files keep old times, as a deploy that copies a build machine's files
leaves them. The first load after a deploy still shows the old build (the
service worker serves it) and says a new one is ready; the next load is
the new build, every file of it. A deploy caught half done is never
installed: the page stays the old build until the deploy is whole. The
worker keeps the files the page loads and nothing else."""
import os
import shutil
import subprocess
import tempfile
import time
import unittest

from selenium.common.exceptions import WebDriverException

import zb_web

OLD_TIME = 1_577_836_800  # 2020-01-01, long before the test runs
NEWS = "document.getElementById('news')"
# What index.html loads, itself included; not the installed app's icons,
# the font's licence or the catalogue.
PAGE_FILES = {"index.html", "favicon.svg", "font.css", "manifest.webmanifest", "page.js",
              "zingbat-pc.woff2", "zingbat-worklet.js", "zingbat.js", "zingbat.wasm"}


def mark(folder, build):
    """Makes `folder` build `build`: its page and its script say so, and the
    service worker carries the new fingerprint."""
    page = os.path.join(folder, "index.html")
    with open(page) as f:
        html = f.read()
    with open(page, "w") as f:
        f.write(html.replace("<head>", f'<head>\n<meta name="zingbat-build" content="{build}">', 1))
    with open(os.path.join(folder, "page.js"), "a") as f:
        f.write(f"window.zingbatBuildMark = {build!r};\n")
    subprocess.run([os.path.join(zb_web.SOURCE_DIR, "scripts", "web-sw.sh"), folder],
                   check=True, stdin=subprocess.DEVNULL)


def set_old_times(folder, when):
    for name in os.listdir(folder):
        os.utime(os.path.join(folder, name), (when, when))


def deploy(source, site, files=None):
    """Copies the build's files (or only `files`) over the site's, keeping
    their old times."""
    for name in files or os.listdir(source):
        path = os.path.join(source, name)
        if os.path.isfile(path):
            shutil.copy2(path, os.path.join(site, name))


class Update(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="zb-update-")
        self.builds = {}
        for build in ("A", "B"):
            folder = os.path.join(self.tmp, build)
            shutil.copytree(zb_web.WEB_DIR, folder)
            mark(folder, build)
            set_old_times(folder, OLD_TIME + (0 if build == "A" else 86400))
            self.builds[build] = folder
        self.site = os.path.join(self.tmp, "site")
        shutil.copytree(self.builds["A"], self.site)
        self.server = zb_web.StaticServer(self.site)
        self.browser = zb_web.Browser()

    def tearDown(self):
        self.browser.quit()
        self.server.stop()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def load(self):
        b = self.browser
        b.open(self.server.base + "index.html?arg=0&trace=1")
        # The load that hands over to a new build is a reload: the first
        # document (the worker's) makes way for the page.
        deadline = time.monotonic() + 30
        while True:
            try:
                if b.js("return typeof runCount !== 'undefined'"):
                    break
            except WebDriverException:
                pass  # a document unloading
            self.assertLess(time.monotonic(), deadline, "the page came")
            time.sleep(0.05)
        b.wait_ended()
        b.wait_for("navigator.serviceWorker.controller !== null", 30)
        return b.js("return [window.zingbatBuildMark, document.querySelector('meta[name=zingbat-build]').content]")

    def wait_for_news(self, timeout=30):
        """True once the page says a new version is ready, False when it has
        not by `timeout` s (the worker's install has settled either way)."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.browser.js(f"return {NEWS} !== null && !{NEWS}.hidden"):
                return True
            time.sleep(0.1)
        return False

    def worker_settled(self):
        self.browser.wait_for("navigator.serviceWorker.getRegistration().then((r) => !r.installing)", 30)

    def test_a_new_build_is_said_then_taken_whole_on_the_next_load(self):
        self.assertEqual(self.load(), ["A", "A"])
        deploy(self.builds["B"], self.site)
        self.assertEqual(self.load(), ["A", "A"], "the open page's build goes on")
        self.assertTrue(self.wait_for_news(), "the page says a new version is ready")
        self.assertIn("next", self.browser.js(f"return {NEWS}.textContent"))
        self.assertEqual(self.load(), ["B", "B"], "the next load is the new build")
        self.assertFalse(self.browser.js(f"return !{NEWS}.hidden"))
        # Every file the worker holds is the new build's.
        held = self.browser.js("""
            return caches.keys().then((names) => caches.open(names[0])).then(async (c) => {
              const out = {};
              for (const r of await c.keys()) out[new URL(r.url).pathname.slice(1)] = await (await c.match(r)).text();
              return out;
            });""")
        for name, text in held.items():
            with self.subTest(file=name), open(os.path.join(self.builds["B"], name), "rb") as f:
                want = f.read()
                if name not in ("zingbat.wasm", "zingbat-pc.woff2"):
                    self.assertEqual(text, want.decode())
        self.assertEqual(zb_web.severe_messages(self.browser.console_log()), [])

    def test_a_deploy_caught_half_done_is_not_taken(self):
        self.assertEqual(self.load(), ["A", "A"])
        # The new worker and page are there, the new script not yet.
        deploy(self.builds["B"], self.site, ["sw.js", "index.html"])
        self.assertEqual(self.load(), ["A", "A"])
        self.worker_settled()
        self.assertFalse(self.wait_for_news(3), "no new version from a half-done deploy")
        self.assertEqual(self.load(), ["A", "A"], "never the two builds mixed")
        deploy(self.builds["B"], self.site)
        self.load()
        self.assertTrue(self.wait_for_news())
        self.assertEqual(self.load(), ["B", "B"])

    def test_the_worker_keeps_the_files_the_page_loads_and_no_other(self):
        self.load()
        held = set(self.browser.js("""
            return caches.keys().then((names) => caches.open(names[0]))
              .then((c) => c.keys()).then((rs) => rs.map((r) => new URL(r.url).pathname.slice(1)));"""))
        loaded = set(self.browser.js("""
            return performance.getEntriesByType('resource').map((e) => new URL(e.name))
              .filter((u) => u.origin === location.origin).map((u) => u.pathname.slice(1));"""))
        self.assertEqual(held, PAGE_FILES)
        self.assertLessEqual(loaded, held, "what the page fetched is kept")


if __name__ == "__main__":
    unittest.main(verbosity=2)
