"""The files the page is made of: the bundled screen font holds every glyph
the screen can show and the screen is drawn with it alone, on any system;
the .gz files beside the page's are those files gzipped, and BusyBox's
httpd, as the README runs it, sends them to a browser that runs the page."""
import gzip
import os
import subprocess
import unittest
import urllib.request

from fontTools.ttLib import TTFont

import zb_web

GLYPHS_PROGRAM = os.environ.get("ZB_SCREEN_GLYPHS", "")
STATE = 9001


def screen_glyphs():
    """The screen's 256 glyphs, from the web build's own list (its CP437)."""
    out = subprocess.run(["node", "--no-experimental-fetch", GLYPHS_PROGRAM], capture_output=True,
                         text=True, timeout=60, check=True).stdout
    return [chr(int(item[2:], 16)) for item in out.strip().split(",")]


class ScreenFont(zb_web.PageTestCase):
    def test_the_font_holds_every_glyph_of_the_screen(self):
        glyphs = screen_glyphs()
        self.assertEqual(len(glyphs), 255)  # 0 and 32 are both a blank
        for wanted in ("\u263a", "\u2592", "\u256c", "\u2320", "\u00a0", "\u2302"):
            self.assertIn(wanted, glyphs)
        font = TTFont(os.path.join(zb_web.WEB_DIR, "zingbat-pc.woff2"))
        cmap = font.getBestCmap()
        self.assertEqual([g for g in glyphs if ord(g) not in cmap], [])
        # Every cell one width, as the page's layout takes it (font.css).
        advances = {font["hmtx"][cmap[ord(g)]][0] for g in glyphs}
        self.assertEqual(len(advances), 1)
        with open(os.path.join(zb_web.WEB_DIR, "font.css")) as css:
            self.assertIn(f"--pc-advance: {advances.pop() / font['head'].unitsPerEm:.5f};", css.read())
        self.assertIn("Bitstream", font["name"].getDebugName(0), "the copyright stays in the font")

    def test_the_screen_is_drawn_with_the_bundled_font_alone(self):
        self.browser.open(self.server.base + f"index.html?state={STATE}&arg=0")
        self.browser.wait_ended()
        self.assertTrue(self.browser.js("return document.fonts.check('16px \"ZINGBAT PC\"')"))
        # Every glyph on a row of the screen: the fonts that drew it.
        glyphs = "".join(screen_glyphs())
        for part in range(0, len(glyphs), 80):
            with self.subTest(glyphs=part):
                # Chromium answers from the layout as it stands, which a new
                # text has none of until the next rendering update: reading
                # the row's size lays it out now.
                self.browser.js("const row = document.querySelectorAll('#rows .row')[3];"
                                " row.textContent = arguments[0];"
                                " return row.getBoundingClientRect().width",
                                glyphs[part:part + 80])
                document = self.browser.cdp("DOM.getDocument")
                row = self.browser.cdp("DOM.querySelector", {
                    "nodeId": document["root"]["nodeId"], "selector": "#rows .row:nth-child(4)"})
                self.browser.cdp("CSS.enable")
                fonts = self.browser.cdp("CSS.getPlatformFontsForNode", {"nodeId": row["nodeId"]})["fonts"]
                self.assertEqual([(f["familyName"], f["isCustomFont"]) for f in fonts],
                                 [("DejaVu Sans Mono", True)], "no glyph from a system font")


class CompressedFiles(unittest.TestCase):
    def test_each_gz_is_its_file_gzipped(self):
        checked = 0
        for folder, _, names in os.walk(zb_web.WEB_DIR):
            for name in names:
                if not name.endswith(".gz"):
                    continue
                path = os.path.join(folder, name)
                with open(path, "rb") as packed, open(path[:-3], "rb") as plain:
                    packed_bytes, plain_bytes = packed.read(), plain.read()
                self.assertEqual(gzip.decompress(packed_bytes), plain_bytes, path)
                self.assertLess(len(packed_bytes), len(plain_bytes))
                checked += 1
        for name in ("index.html", "page.js", "zingbat.js", "zingbat.wasm", "zingbat-worklet.js", "sw.js"):
            self.assertTrue(os.path.exists(os.path.join(zb_web.WEB_DIR, name + ".gz")), name)
        self.assertGreater(checked, 10)

    def test_busybox_httpd_sends_them_and_the_page_runs(self):
        # The README's server: BusyBox's httpd with the project's media types.
        conf = os.path.join(zb_web.SOURCE_DIR, "scripts", "web-httpd.conf")
        server = zb_web.StaticServer(command=["busybox", "httpd", "-f", "-p", "127.0.0.1:{port}",
                                              "-h", "{dir}", "-c", os.path.abspath(conf)])
        browser = None
        try:
            for name, media_type in (("index.html", "text/html"), ("zingbat.wasm", "application/wasm"),
                                     ("manifest.webmanifest", "application/manifest+json")):
                with self.subTest(name=name):
                    request = urllib.request.Request(server.base + name, headers={"Accept-Encoding": "gzip"})
                    with urllib.request.urlopen(request, timeout=10) as answer:
                        self.assertEqual(answer.headers.get("Content-Encoding"), "gzip")
                        self.assertEqual(answer.headers.get_content_type(), media_type)
                        with open(os.path.join(zb_web.WEB_DIR, name), "rb") as f:
                            self.assertEqual(gzip.decompress(answer.read()), f.read())
            browser = zb_web.Browser()
            browser.open(server.base + f"index.html?state={STATE}&arg=2&trace=1")
            self.assertEqual(browser.wait_ended(), (0, zb_web.render_trace(STATE, ["2"])[1]))
            self.assertEqual(zb_web.severe_messages(browser.console_log()), [])
        finally:
            if browser:
                browser.quit()
            server.stop()


if __name__ == "__main__":
    unittest.main(verbosity=2)
