"""Keys typed into the page: an endless run ends after one more sound, and
POUNCE and LOUDLOCK work with their keys. Each trace is the render's with
the same keys at their virtual ticks (the last found by bisection), which
pins down what the keys did; the ticks of keys typed in a silent wait tell
the time they were typed, as the render's do for keys at those ticks."""
import time
import unittest

from selenium.webdriver.common.keys import Keys

import zb_web

EXIT_HINT = "print Enter ZINGBAT ? for help/info (good stuff!)"
STATE = 777
TICK_S = 2048 / 1193180


class KeysInRuns(zb_web.PageTestCase):

    def open(self, arg):
        query = f"state={STATE}&trace=1" + (f"&arg={arg}" if arg else "")
        self.browser.open(self.server.base + "index.html?" + query)
        self.browser.wait_for("phase === 'running'")

    def wait_screen(self, text):
        self.browser.wait_for(
            f"document.getElementById('screen').textContent.includes({text!r})", 60)

    def assert_render_agrees(self, trace, args, early_keys, late_key):
        tick = zb_web.matching_key_tick(trace, args, early_keys, late_key, STATE)
        self.assertIsNotNone(tick, "no key tick gives the page's trace:\n" + trace[-400:])
        return tick

    def test_a_key_ends_an_endless_run_after_one_more_sound(self):
        for key, hexkey in (("x", "78"), (Keys.F1, "003b"), (Keys.CONTROL + "c", "03")):
            with self.subTest(key=hexkey):
                self.open(None)
                time.sleep(1.5)  # some sounds
                self.browser.type_keys(key)
                status, trace = self.browser.wait_ended()
                self.assertEqual(status, 0)
                self.assertIn(EXIT_HINT, trace)
                self.assert_render_agrees(trace, [], [], hexkey)

    def test_pounce_waits_for_a_key_then_plays_until_the_next(self):
        opened = time.monotonic()
        self.open("pounce")
        time.sleep(1.0)
        self.assertEqual(self.browser.js("return window.zingbatTiming.firstSoundMs"), None,
                         "no sound before the first key")
        self.browser.type_keys("a")
        typed = time.monotonic()
        self.browser.wait_for("window.zingbatTiming.firstSoundMs !== undefined", 30)
        time.sleep(1.0)
        self.browser.type_keys("b")
        status, trace = self.browser.wait_ended()
        self.assertEqual(status, 0)
        # The silent wait took the time it took: the key's tick, the one
        # before the alarm's first tone, is the second or more that passed
        # between the run's start and the key.
        self.assertTrue(trace.startswith("0 clear\n"), trace[:80])
        key_tick = zb_web.event_ticks(trace, "take")[0] - 1
        self.assertGreaterEqual(key_tick * TICK_S, 1.0)
        self.assertLessEqual(key_tick * TICK_S, typed - opened)
        self.assert_render_agrees(trace, ["pounce"], [(key_tick, "61")], "62")

    def test_loudlock_stops_only_for_the_secret_key(self):
        self.open("loudlock")
        self.wait_screen("Enter secret key with which to exit program")
        self.browser.type_keys("#")  # the secret
        # Wait mode: a blank screen, and the secret is never shown.
        self.browser.wait_for(
            "document.getElementById('screen').textContent.trim() === ''", 30)
        time.sleep(0.5)
        self.browser.type_keys("a")  # someone trips the alarm
        self.browser.wait_for("window.zingbatTiming.firstSoundMs !== undefined", 30)
        time.sleep(1.0)
        self.browser.type_keys("#")  # the second shot
        status, trace = self.browser.wait_ended()
        self.assertEqual(status, 0)
        self.assertNotIn("#", "\n".join(self.browser.screen_text()))
        # The secret's tick is that of the blank screen, the trip's the one
        # before the alarm's first tone; half a second or more apart.
        secret_tick = zb_web.event_ticks(trace, "clear")[1]
        trip_tick = zb_web.event_ticks(trace, "take")[0] - 1
        self.assertGreaterEqual((trip_tick - secret_tick) * TICK_S, 0.5)
        self.assert_render_agrees(trace, ["loudlock"], [(secret_tick, "23"), (trip_tick, "61")], "23")

    def test_loudlock_secret_as_the_first_key_stops_at_once(self):
        self.open("loudlock")
        self.wait_screen("Enter secret key with which to exit program")
        self.browser.type_keys(Keys.F7)
        self.browser.wait_for(
            "document.getElementById('screen').textContent.trim() === ''", 30)
        self.browser.type_keys(Keys.F7)
        status, trace = self.browser.wait_ended()
        self.assertEqual(status, 0)
        self.assertEqual(self.browser.js("return window.zingbatTiming.firstSoundMs"), None)
        secret_tick = zb_web.event_ticks(trace, "clear")[1]
        trip_tick = zb_web.event_ticks(trace, "print Enter ZINGBAT")[0]
        self.assertGreater(secret_tick, 0)
        self.assertEqual(trace, zb_web.render_with_keys(
            ["loudlock"], [(secret_tick, "0041"), (trip_tick, "0041")], STATE))


if __name__ == "__main__":
    unittest.main(verbosity=2)
