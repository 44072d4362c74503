"""The browser's keys stay the browser's: keys sent through the browser's
own input pipeline (DevTools' Input.dispatchKeyEvent), before the gesture,
during a run and after it. During a run the page takes every other key for
the program, and the PC keys beside the screen send the program the keys
the browser keeps, as the PC's keyboard would."""
import time
import unittest

import zb_web

STATE = 4711
ALT, CTRL, SHIFT = 1, 2, 8

# (what, key, code, Windows key code, modifiers, text)
BROWSER_KEYS = (
    ("F5 reloads", "F5", "F5", 116, 0, ""),
    ("Shift+F5 reloads too", "F5", "F5", 116, SHIFT, ""),
    ("Ctrl+R reloads", "r", "KeyR", 82, CTRL, ""),
    ("Ctrl+Shift+R reloads", "R", "KeyR", 82, CTRL | SHIFT, ""),
    ("Ctrl+W closes", "w", "KeyW", 87, CTRL, ""),
    ("Ctrl+F4 closes", "F4", "F4", 115, CTRL, ""),
    ("Ctrl+= zooms in", "=", "Equal", 187, CTRL, ""),
    ("Ctrl+- zooms out", "-", "Minus", 189, CTRL, ""),
    ("Ctrl+0 resets the zoom", "0", "Digit0", 48, CTRL, ""),
    ("F12 opens the developer tools", "F12", "F12", 123, 0, ""),
    ("Ctrl+Shift+I opens them too", "I", "KeyI", 73, CTRL | SHIFT, ""),
    ("Ctrl+Shift+J opens the console", "J", "KeyJ", 74, CTRL | SHIFT, ""),
    ("F11 is full screen", "F11", "F11", 122, 0, ""),
    ("Tab moves the focus", "Tab", "Tab", 9, 0, ""),
    ("Shift+Tab moves it back", "Tab", "Tab", 9, SHIFT, ""),
)

# Keys a browser also knows that the PC had too: during a run, the program's.
PROGRAM_KEYS = (
    ("a letter", "x", "KeyX", 88, 0, "x"),
    ("the space bar", " ", "Space", 32, 0, " "),
    ("Escape", "Escape", "Escape", 27, 0, ""),
    ("F1", "F1", "F1", 112, 0, ""),
    ("Ctrl+L", "l", "KeyL", 76, CTRL, ""),
    ("Ctrl+F", "f", "KeyF", 70, CTRL, ""),
    ("Ctrl+P", "p", "KeyP", 80, CTRL, ""),
    ("Ctrl+S", "s", "KeyS", 83, CTRL, ""),
    ("Ctrl+C", "c", "KeyC", 67, CTRL, ""),
    ("Alt+D", "d", "KeyD", 68, ALT, ""),
    ("Backspace", "Backspace", "Backspace", 8, 0, ""),
    ("Shift+F6", "F6", "F6", 117, SHIFT, ""),
)

# A listener after the page's records what became of each key event, and a
# wrapper around the program's key entry counts the keys it took.
WATCH = """
window.seen = [];
window.addEventListener('keydown', (e) => seen.push({key: e.key, taken: e.defaultPrevented}));
"""
COUNT_GIVEN = """
window.given = 0;
const entry = program._zb_web_key;
program._zb_web_key = (...a) => { const n = entry(...a); given += n; return n; };
"""


class BrowserKeys(zb_web.PageTestCase):

    def press(self, key, code, key_code, modifiers, text):
        self.browser.press(key, code, key_code, modifiers, text)
        return self.browser.wait_for("seen.length > 0 && seen.shift()", 10)

    def start_lock_alarm(self):
        """A LOUDLOCK run whose two shots are used up: every key goes to the
        program, and none ends the run."""
        self.browser.open(self.server.base + f"index.html?state={STATE}&arg=loudlock")
        self.browser.wait_for("phase === 'running' && program !== null", 60)
        self.browser.wait_for("document.getElementById('screen').textContent.includes('secret key')", 30)
        self.browser.type_keys("#")
        self.browser.wait_for("document.getElementById('screen').textContent.trim() === ''", 30)
        self.browser.type_keys("a")
        self.browser.wait_for("window.zingbatTiming.firstSoundMs !== undefined", 30)
        self.browser.type_keys("b")
        self.browser.js(WATCH + COUNT_GIVEN)

    def test_in_a_run_the_browser_keeps_its_keys_and_the_program_gets_the_rest(self):
        self.start_lock_alarm()
        self.assertIn("Tab, F5, F11, F12", self.browser.status_text())
        for what, *key in BROWSER_KEYS:
            with self.subTest(what):
                self.browser.js("document.activeElement.blur(); given = 0;")
                event = self.press(*key)
                self.assertFalse(event["taken"], "the browser's default action stays")
                self.assertEqual(self.browser.js("return given"), 0)
        for what, *key in PROGRAM_KEYS:
            with self.subTest(what):
                self.browser.js("document.activeElement.blur(); given = 0;")
                event = self.press(*key)
                self.assertTrue(event["taken"])
                self.assertEqual(self.browser.js("return given"), 1)
        self.assertIsNone(self.browser.js("return window.zingbatStatus"), "nothing ends a used-up lock")
        self.browser.js("document.getElementById('stop').click()")
        self.browser.wait_for("window.zingbatStopped === true", 10)

    def test_tab_leaves_the_page_for_the_controls_and_back(self):
        self.start_lock_alarm()
        self.browser.js("document.activeElement.blur()")
        self.press("Tab", "Tab", 9, 0, "")
        first = self.browser.js("return document.activeElement.id")
        self.assertEqual(first, "screen", "the screen first, where keys are the program's")
        self.press("Tab", "Tab", 9, 0, "")
        self.assertEqual(self.browser.js("return document.activeElement.id"), "arg",
                         "then the first control beside it")
        self.press("Tab", "Tab", 9, SHIFT, "")
        self.assertEqual(self.browser.js("return document.activeElement.id"), first)
        self.assertEqual(self.browser.js("return given"), 0)
        self.browser.js("document.getElementById('stop').click()")
        self.browser.wait_for("window.zingbatStopped === true", 10)

    def test_after_the_end_no_key_is_taken_but_enter_runs_again(self):
        self.browser.open(self.server.base + f"index.html?state={STATE}&arg=1&trace=1")
        self.browser.wait_ended()
        self.browser.js(WATCH)
        for what, *key in BROWSER_KEYS[:3] + PROGRAM_KEYS[:5]:
            with self.subTest(what):
                self.assertFalse(self.press(*key)["taken"])
                self.assertEqual(self.browser.js("return phase"), "ended")
        runs = self.browser.run_count()
        self.assertFalse(self.press("Enter", "Enter", 13, 0, "\r")["taken"])
        self.assertEqual(self.browser.wait_ended(after_run=runs)[0], 0)

    def test_the_pc_keys_send_the_keys_the_browser_keeps(self):
        # Each as the secret of a lock and as its second shot: the run ends,
        # and its trace is the render's with that very key.
        cases = (("F5", "[data-key=F5]", "003f"), ("F11", "[data-key=F11]", "0085"),
                 ("F12", "[data-key=F12]", "0086"), ("Tab", "[data-key=Tab]:not([data-shift])", "09"),
                 ("Shift+Tab", "[data-key=Tab][data-shift]", "000f"))
        for what, selector, hexkey in cases:
            with self.subTest(what):
                self.browser.open(self.server.base + f"index.html?state={STATE}&arg=loudlock&trace=1")
                self.browser.wait_for("document.getElementById('screen').textContent.includes('secret key')", 60)
                self.browser.wait_for("program !== null", 30)
                self.browser.js(f"document.querySelector({'#keys ' + selector!r}).click()")
                self.browser.wait_for("document.getElementById('screen').textContent.trim() === ''", 30)
                self.browser.type_keys("a")
                self.browser.wait_for("window.zingbatTiming.firstSoundMs !== undefined", 30)
                self.browser.js(f"document.querySelector({'#keys ' + selector!r}).click()")
                status, trace = self.browser.wait_ended()
                self.assertEqual(status, 0)
                secret_tick = zb_web.event_ticks(trace, "clear")[1]
                trip_tick = zb_web.event_ticks(trace, "take")[0] - 1
                self.assertIsNotNone(zb_web.matching_key_tick(
                    trace, ["loudlock"], [(secret_tick, hexkey), (trip_tick, "61")], hexkey, STATE))
        # Ctrl, pressed beside the screen, goes with the next key: Ctrl+R.
        self.browser.open(self.server.base + f"index.html?state={STATE}&trace=1")
        self.browser.wait_for("window.zingbatTiming.firstSoundMs !== undefined", 60)
        self.browser.js("document.querySelector('#keys [data-modifier=\"2\"]').click()")
        self.assertEqual(self.browser.js(
            "return document.querySelector('#keys [data-modifier=\"2\"]').getAttribute('aria-pressed')"), "true")
        self.browser.type_keys("r")
        status, trace = self.browser.wait_ended()
        self.assertIsNotNone(zb_web.matching_key_tick(trace, [], [], "12", STATE))


class BeforeTheGesture(unittest.TestCase):
    def test_only_a_plain_key_starts_the_run_and_none_is_taken(self):
        with zb_web.page_session(autoplay=False) as (server, browser):
            browser.open(server.base + f"index.html?state={STATE}&arg=pounce&gesture=1")
            browser.wait_for("phase === 'gesture'", 30)
            browser.js(WATCH)
            for what, key, code, key_code, modifiers, text in BROWSER_KEYS + PROGRAM_KEYS[2:]:
                with self.subTest(what):
                    browser.js("document.activeElement.blur()")
                    browser.press(key, code, key_code, modifiers, text)
                    event = browser.wait_for("seen.length > 0 && seen.shift()", 10)
                    self.assertFalse(event["taken"])
                    self.assertEqual(browser.js("return phase"), "gesture", "the browser's key starts nothing")
            browser.js("document.activeElement.blur()")
            browser.press(" ", "Space", 32, 0, " ")
            self.assertFalse(browser.wait_for("seen.length > 0 && seen.shift()", 10)["taken"])
            browser.wait_for("phase === 'running'", 30)
            self.assertEqual(zb_web.severe_messages(browser.console_log()), [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
