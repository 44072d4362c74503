"""The page on a phone (DevTools' device emulation with touch): the 80 x 25
screen fits the viewport in its 4:3 box, a tap starts the sound and is the
space bar during a run, the PC keys and the key field (which takes what a
phone's keyboard types) reach the program, and Stop and Mute do what they
say."""
import time
import unittest

import zb_web

STATE = 2718
PHONE = (390, 844)
# 80 cells of the screen font (0.60205 em) across 25 rows of its own height (1.16406 em).
RATIO_SIDEWAYS = 80 * 0.60205 / (25 * 1.16406)
# (width, height, a phone, the least type size, px): from a small phone on
# its side to a desktop.
WINDOWS = ((640, 360, True, 9), (740, 360, True, 11), (844, 390, True, 12), (915, 412, True, 13),
           (360, 640, True, 6.5), (390, 844, True, 7), (1024, 768, False, 15), (1280, 800, False, 16))


class Phone(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.session = zb_web.page_session(autoplay=False)
        cls.server, cls.browser = cls.session.__enter__()
        cls.browser.cdp("Emulation.setTouchEmulationEnabled", {"enabled": True, "maxTouchPoints": 5})

    @classmethod
    def tearDownClass(cls):
        cls.session.__exit__(None, None, None)

    def setUp(self):
        self.viewport(*PHONE)

    def tearDown(self):
        self.assertEqual(zb_web.severe_messages(self.browser.console_log()), [])

    def viewport(self, width, height, mobile=True):
        self.browser.cdp("Emulation.setDeviceMetricsOverride", {
            "width": width, "height": height, "deviceScaleFactor": 3 if mobile else 1, "mobile": mobile})

    def open(self, query):
        # gesture=1: the sound waits for a tap, as a phone's browser wants.
        self.browser.open(self.server.base + f"index.html?state={STATE}&gesture=1&{query}")
        self.browser.wait_for("phase === 'gesture'", 60)

    def screen_has(self, text):
        self.browser.wait_for(f"document.getElementById('screen').textContent.includes({text!r})", 30)

    def test_the_screen_fits_the_viewport_in_its_box(self):
        # (window, a phone, the box's shape): a phone on its side sets the
        # rows at the font's own height, for larger type.
        for width, height, mobile, ratio in ((390, 844, True, 4 / 3), (844, 390, True, RATIO_SIDEWAYS),
                                             (1280, 800, False, 4 / 3)):
            with self.subTest(viewport=(width, height)):
                self.viewport(width, height, mobile)
                self.open("arg=%3F")
                self.browser.tap("#screen")
                self.browser.wait_ended()
                box = self.browser.js("""
                    const rows = document.getElementById('rows');
                    const r = rows.getBoundingClientRect();
                    // A row of 80 full blocks fills the box's width exactly.
                    const probe = document.querySelectorAll('#rows .row')[24];
                    probe.textContent = '\\u2588'.repeat(80);
                    const range = document.createRange();
                    range.selectNodeContents(probe);
                    const filled = range.getBoundingClientRect().width;
                    return {left: r.left, right: r.right, top: r.top, bottom: r.bottom,
                            width: r.width, height: r.height, filled,
                            clipped: [...rows.children].filter((row) => row.scrollWidth > row.clientWidth).length,
                            pageWidth: document.documentElement.scrollWidth,
                            innerWidth, innerHeight};""")
                self.assertLessEqual(box["pageWidth"], box["innerWidth"], "no sideways scrolling")
                self.assertGreaterEqual(box["left"], 0)
                self.assertLessEqual(box["right"], box["innerWidth"])
                self.assertLessEqual(box["bottom"], box["innerHeight"], "the whole screen in view")
                self.assertAlmostEqual(box["width"] / box["height"], ratio, delta=0.01)
                self.assertAlmostEqual(box["filled"], box["width"], delta=1.0)
                self.assertEqual(box["clipped"], 0)
                self.assertEqual(len(self.browser.screen_text()), 25)

    def test_every_control_is_in_view_and_large_enough_to_hit(self):
        for width, height, mobile, least_type in WINDOWS:
            with self.subTest(window=(width, height)):
                self.viewport(width, height, mobile)
                self.open("arg=pounce")
                got = self.browser.js(zb_web.LAYOUT)
                self.assertLessEqual(got["lowest"], height, "no scrolling to reach a run control")
                self.assertLessEqual(got["rightmost"], width)
                self.assertLessEqual(got["pageWidth"], width)
                self.assertGreaterEqual(len(got["deskNames"]), 12)
                for name, w, h in got["sizes"]:
                    least = 44 if name in ("Stop", "Mute") else 24
                    self.assertGreaterEqual(min(w, h), least, f"{name}: {w} x {h} px")
                self.assertGreaterEqual(got["type"], least_type)
                self.assertEqual(got["columns"], 80)

    def test_a_tap_starts_the_sound_then_is_the_space_bar(self):
        self.open("arg=pounce&trace=1")
        self.browser.tap("#screen")  # the gesture only
        self.browser.wait_for("phase === 'running' && program !== null", 30)
        self.browser.wait_for("audio.context.state === 'suspended'", 30)  # asleep in the silent wait
        time.sleep(0.5)
        self.assertIsNone(self.browser.js("return window.zingbatTiming.firstSoundMs"))
        self.browser.tap("#screen")  # trips the alarm
        self.browser.wait_for("window.zingbatTiming.firstSoundMs !== undefined", 30)
        time.sleep(0.5)
        self.browser.tap("#screen")  # and ends it after this sound
        status, trace = self.browser.wait_ended()
        self.assertEqual(status, 0)
        trip_tick = zb_web.event_ticks(trace, "take")[0] - 1
        self.assertIsNotNone(zb_web.matching_key_tick(trace, ["pounce"], [(trip_tick, "20")], "20", STATE))

    def test_the_pc_keys_and_the_phone_keyboard_reach_the_program(self):
        self.open("arg=loudlock&trace=1")
        self.browser.tap("#screen")
        self.screen_has("Enter secret key")
        self.browser.wait_for("program !== null", 30)
        self.browser.tap("#keys [data-key=Escape]")  # the secret: Esc, which a phone lacks
        self.browser.wait_for("document.getElementById('screen').textContent.trim() === ''", 30)
        # The phone's keyboard types text into the focused key field.
        self.browser.tap("#keyfield")
        self.assertEqual(self.browser.js("return document.activeElement.id"), "keyfield")
        self.browser.cdp("Input.insertText", {"text": "#"})  # trips the alarm
        self.browser.wait_for("window.zingbatTiming.firstSoundMs !== undefined", 30)
        self.assertEqual(self.browser.js("return document.getElementById('keyfield').value"), "")
        # A PC key keeps the focus, and so the phone's keyboard, where it was.
        self.browser.tap("#keys [data-key=Escape]")  # the second shot
        self.assertEqual(self.browser.js("return document.activeElement.id"), "keyfield")
        status, trace = self.browser.wait_ended()
        self.assertEqual(status, 0)
        secret_tick = zb_web.event_ticks(trace, "clear")[1]
        trip_tick = zb_web.event_ticks(trace, "take")[0] - 1
        self.assertIsNotNone(zb_web.matching_key_tick(
            trace, ["loudlock"], [(secret_tick, "1b"), (trip_tick, "23")], "1b", STATE))

    def test_stop_ends_the_run_at_once_and_mute_silences_it(self):
        self.open("trace=1")  # endless
        self.browser.tap("#screen")
        self.browser.wait_for("window.zingbatTiming.firstSoundMs !== undefined", 30)
        self.assertEqual(self.browser.js("return document.getElementById('stop').disabled"), False)
        self.browser.tap("#mute")
        self.assertEqual(self.browser.js("return [document.getElementById('mute').getAttribute('aria-pressed'),"
                                         " audio.volume.gain.value]"), ["true", 0])
        time.sleep(0.5)
        self.assertIsNone(self.browser.js("return window.zingbatStatus"), "muted, the run goes on")
        self.browser.tap("#stop")
        self.assertTrue(self.browser.js("return window.zingbatStopped"))
        self.assertIn("stopped", self.browser.status_text())
        # As closing the page would: the sound is cut off, the program runs
        # no further and leaves no end, and the audio sleeps.
        self.browser.wait_for("audio.context.state === 'suspended'", 10)
        screen, played = self.browser.js("return [document.getElementById('screen').textContent, host.played]")
        time.sleep(1.0)
        self.assertEqual(self.browser.js("return [document.getElementById('screen').textContent, host.played]"),
                         [screen, played])
        self.assertIsNone(self.browser.js("return window.zingbatTrace"))
        self.assertEqual(self.browser.js("return document.getElementById('stop').disabled"), True)
        # Mute stays; a tap runs it again.
        self.browser.tap("#screen")
        self.browser.wait_for("phase === 'running' && window.zingbatTiming.firstSoundMs !== undefined", 30)
        self.assertEqual(self.browser.js("return audio.volume.gain.value"), 0)
        self.browser.tap("#mute")
        self.assertEqual(self.browser.js("return audio.volume.gain.value"), 1)
        self.browser.tap("#stop")


if __name__ == "__main__":
    unittest.main(verbosity=2)
