"""Once loaded, the page works with its server gone: the module is compiled
once and reused for every run, and the service worker keeps the page's
files, so a reload and another argument work with the server stopped. The
web app manifest names the app and its icons; a file that cannot be
fetched is said so."""
import os
import shutil
import struct
import tempfile
import unittest

import zb_web

STATE = 1618


def wasm_fetches(browser):
    return browser.js("return performance.getEntriesByType('resource')"
                      ".filter((e) => e.name.endsWith('/zingbat.wasm')).length")


class Offline(unittest.TestCase):
    def test_runs_again_reloads_and_takes_a_new_argument_with_the_server_gone(self):
        with zb_web.page_session() as (server, browser):
            url = server.base + f"index.html?state={STATE}&arg=2&trace=1"
            browser.open(url)
            status, first = browser.wait_ended()
            self.assertEqual((status, first), (0, zb_web.render_trace(STATE, ["2"])[1]))
            # The service worker has kept the files and serves this page.
            browser.wait_for("navigator.serviceWorker.controller !== null", 30)
            self.assertEqual(wasm_fetches(browser), 1)

            server.stop()
            runs = browser.run_count()
            browser.type_keys("\n")  # run it again: the same module, no request
            self.assertEqual(browser.wait_ended(after_run=runs), (0, first))
            self.assertEqual(wasm_fetches(browser), 1)

            browser.driver.refresh()  # from the service worker's copy
            self.assertEqual(browser.wait_ended(), (0, first))
            self.assertEqual(browser.js("return document.getElementById('screen').textContent.trim()"
                                        ".startsWith('Enter ZINGBAT ? for help')"), True)

            # Another argument through the field, and another through a link.
            runs = browser.run_count()
            browser.js("document.getElementById('arg').value = '?';"
                       "document.getElementById('command').requestSubmit();")
            self.assertEqual(browser.wait_ended(after_run=runs), (0, zb_web.render_trace(STATE, ["?"])[1]))
            browser.open(server.base + f"index.html?state={STATE}&arg=1&trace=1")
            self.assertEqual(browser.wait_ended(), (0, zb_web.render_trace(STATE, ["1"])[1]))
            self.assertEqual(zb_web.severe_messages(browser.console_log()), [])

    def test_the_manifest_names_the_app_and_its_icons(self):
        with zb_web.page_session() as (server, browser):
            browser.open(server.base + "index.html?arg=0")
            browser.wait_ended()
            manifest = browser.cdp("Page.getAppManifest")
            self.assertEqual(manifest.get("errors"), [])
            parsed = browser.js("return fetch('manifest.webmanifest').then((r) => r.json())")
            self.assertEqual((parsed["name"], parsed["short_name"]), ("ZINGBAT", "ZINGBAT"))
            self.assertEqual(parsed["start_url"], "./index.html")
            icons = {icon["src"]: icon["sizes"] for icon in parsed["icons"]}
            self.assertEqual(icons["favicon.svg"], "any")
            for src, sizes in icons.items():
                with self.subTest(icon=src):
                    with open(os.path.join(zb_web.WEB_DIR, src), "rb") as f:
                        data = f.read()
                    if src.endswith(".png"):
                        self.assertEqual(data[:8], b"\x89PNG\r\n\x1a\n")
                        width, height = struct.unpack(">II", data[16:24])
                        self.assertEqual(f"{width}x{height}", sizes)
                    else:
                        self.assertIn(b"<svg", data)

    def test_a_file_that_cannot_be_fetched_is_named(self):
        with tempfile.TemporaryDirectory() as copy:
            web = os.path.join(copy, "web")
            shutil.copytree(zb_web.WEB_DIR, web)
            os.remove(os.path.join(web, "zingbat.wasm"))
            os.remove(os.path.join(web, "sw.js"))  # no worker to hold an older copy
            server = zb_web.StaticServer(web)
            browser = zb_web.Browser()
            try:
                browser.open(server.base + "index.html?arg=3")
                browser.wait_for("document.getElementById('status').textContent"
                                 ".includes('could not be loaded')", 30)
                self.assertIn("zingbat.wasm could not be fetched (the server answered 404",
                              browser.status_text())
                self.assertIn("Reload the page once the server is back", browser.status_text())
                self.assertIsNone(browser.js("return window.zingbatStatus"))
            finally:
                browser.quit()
                server.stop()


if __name__ == "__main__":
    unittest.main(verbosity=2)
