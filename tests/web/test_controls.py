"""The page's controls do what they say and nothing else: only the run
controls start a run (a click on the page's text never does), the focus
goes back to the screen after a control, a key pressed while the page
loads starts it, a composing keyboard's keys arrive as they are typed, and
the argument and the type-ahead are bounded as on a terminal."""
import time
import unittest

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By

import zb_web

STATE = 4711
SPY = "window.given = []; const real = giveKey; giveKey = (k, b) => { given.push(k); return real(k, b); };"


def enter(b):
    b.press("Enter", "Enter", 13, text="\r")


def start_pounce(b, query=""):
    b.open(b.server_base + f"index.html?state={STATE}&arg=pounce{query}")
    b.wait_for("phase === 'running' && program !== null", 60)


class Controls(zb_web.PageTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.browser.server_base = cls.server.base

    def ended_run(self):
        b = self.browser
        b.open(self.server.base + f"index.html?state={STATE}&arg=0&trace=1")
        b.wait_ended()

    def test_a_click_on_the_pages_text_starts_no_run(self):
        b = self.browser
        # (what is clicked, how to find it)
        for name, selector in (("the help paragraph", "#arg-help"), ("the status line", "#status"),
                               ("a PC key", "button[data-key=Escape]"),
                               ("the links' heading", "nav")):
            with self.subTest(clicked=name):
                self.ended_run()
                runs = b.run_count()
                element = b.driver.find_element(By.CSS_SELECTOR, selector)
                # At the element's top left corner: its text, not a link in it.
                ActionChains(b.driver).move_to_element_with_offset(
                    element, -element.size["width"] // 2 + 2, -element.size["height"] // 2 + 2).click().perform()
                time.sleep(1)
                self.assertEqual((b.run_count(), b.js("return phase")), (runs, "ended"))
        b.driver.find_element(By.ID, "run").click()  # the run control does
        b.wait_for(f"runCount > {runs}", 10)

    def test_after_a_control_the_focus_is_the_screens_and_keys_the_programs(self):
        b = self.browser
        # (the control, what it did)
        for control, did in (("#mute", "muteButton.getAttribute('aria-pressed') === 'true'"),
                             ("button[data-key=Escape]", "given.includes('Escape')"),
                             ("button[data-modifier='2']", "sticky.bits === 2")):
            with self.subTest(control=control):
                start_pounce(b)
                b.js(SPY)
                b.js(f"document.querySelector({control!r}).focus()")
                enter(b)
                b.wait_for(did, 10)
                self.assertEqual(b.js("return document.activeElement.id"), "screen")
                b.press("x", "KeyX", 88, text="x")
                b.wait_for("given.includes('x')", 10)
        # Stop, then Enter at the screen runs again.
        start_pounce(b)
        runs = b.run_count()
        b.js("document.getElementById('stop').focus()")
        enter(b)
        b.wait_for("phase === 'ended'", 10)
        self.assertEqual(b.js("return document.activeElement.id"), "screen")
        enter(b)
        b.wait_for(f"runCount > {runs}", 10)
        # The argument field: the run's keys are the program's.
        b.js("document.getElementById('arg').focus()")
        enter(b)
        b.wait_for(f"runCount > {runs + 1}", 10)
        self.assertEqual(b.js("return document.activeElement.id"), "screen")

    def test_a_composing_keyboards_keys_arrive_as_typed(self):
        b = self.browser
        b.open(self.server.base + f"index.html?state={STATE}&arg=loudlock")
        b.wait_for("phase === 'running' && program !== null", 60)
        b.js(SPY)
        b.js("document.getElementById('keyfield').focus()")
        # (the word as composed so far, the keys given by then)
        for word, given in (("h", ["h"]), ("he", ["h", "e"]), ("hel", ["h", "e", "l"])):
            with self.subTest(composing=word):
                b.cdp("Input.imeSetComposition", {"text": word, "selectionStart": len(word),
                                                  "selectionEnd": len(word)})
                b.wait_for(f"given.length >= {len(given)}", 10)
                self.assertEqual(b.js("return given"), given)
        b.cdp("Input.insertText", {"text": "help"})
        b.wait_for("given.length >= 4", 10)
        self.assertEqual(b.js("return given"), ["h", "e", "l", "p"])
        self.assertEqual(b.js("return document.getElementById('keyfield').value"), "")

    def test_the_argument_is_bounded_as_a_terminals(self):
        b = self.browser
        self.ended_run()
        # (the argument, runs): Linux passes one argument of 131071 bytes at most.
        for arg, runs in (("x" * 131071, True), ("x" * 131072, False),
                          ("\u00e9" * 65535 + "x", True), ("\u00e9" * 65536, False)):
            with self.subTest(chars=len(arg), bytes=len(arg.encode())):
                before = b.run_count()
                b.js("document.getElementById('arg').value = arguments[0];"
                     "document.getElementById('command').requestSubmit();", arg)
                if runs:
                    self.assertEqual(b.wait_ended(after_run=before)[0], 0)
                    self.assertTrue(b.screen_text()[0].startswith("Enter ZINGBAT ? for help"))
                else:
                    time.sleep(1)
                    self.assertEqual(b.run_count(), before)
                    self.assertIn(f"is {len(arg.encode())} bytes long; ZINGBAT takes at most 131071",
                                  b.status_text())

    def test_fifteen_typed_keys_wait_at_most(self):
        b = self.browser
        start_pounce(b)
        b.wait_for("audio.context.state === 'suspended'", 30)  # the wait, before the first key
        # (keys typed at once, keys waiting): as on the PC and the terminal.
        for typed, waiting in ((1, 1), (15, 15), (40, 15)):
            with self.subTest(typed=typed):
                start_pounce(b)
                got = b.js("for (let i = 0; i < arguments[0]; i++) giveKey('a', 0);"
                           "return program._zb_web_keys_waiting();", typed)
                self.assertEqual(got, waiting)


class Loading(unittest.TestCase):
    """A key pressed while "Loading ZINGBAT..." shows starts the sound once
    the page is ready, as the help text promises; the link is slowed so
    that the loading lasts."""

    def test_a_key_pressed_while_loading_starts_the_run(self):
        server = zb_web.StaticServer()
        link = zb_web.ShapedLink(server.port, down_bps=400_000, up_bps=400_000, rtt_s=0.2)
        browser = zb_web.Browser(autoplay=False)
        try:
            browser.open(link.base + "favicon.svg")
            browser.js("location.href = arguments[0]",
                       link.base + f"index.html?state={STATE}&arg=0&trace=1&gesture=1")
            browser.wait_for("typeof phase !== 'undefined' && phase === 'loading'", 60, poll=0.01)
            browser.press(" ", "Space", 32, text=" ")
            self.assertEqual(browser.js("return phase"), "loading", "the key came while loading")
            status, trace = browser.wait_ended(timeout=60)
            self.assertEqual((status, trace), (0, zb_web.render_trace(STATE, ["0"])[1]))
            self.assertEqual(browser.run_count(), 1)
        finally:
            browser.quit()
            link.stop()
            server.stop()


if __name__ == "__main__":
    unittest.main(verbosity=2)
