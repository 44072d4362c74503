"""Nothing plays, nothing runs: in a silent key wait and after a run the
audio context sleeps (is suspended) and wakes for the next tone, and the
page does no work per frame: no animation, no animation frame asked for,
and the cursor's blink timer stops after its 10 s. What that costs is
measured by bench/bench-web-idle.py."""
import time
import unittest

import zb_web

STATE = 1234

# Counts the animation frames the page asks for, from before its scripts run.
COUNT_FRAMES = """
window.framesAsked = 0;
const ask = window.requestAnimationFrame.bind(window);
window.requestAnimationFrame = (f) => { framesAsked += 1; return ask(f); };
"""
WATCH_STATES = "window.states = []; audio.context.onstatechange = () => states.push(audio.context.state);"


class Idle(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.session = zb_web.page_session()
        cls.server, cls.browser = cls.session.__enter__()
        cls.browser.cdp("Page.addScriptToEvaluateOnNewDocument", {"source": COUNT_FRAMES})

    @classmethod
    def tearDownClass(cls):
        cls.session.__exit__(None, None, None)

    def tearDown(self):
        self.assertEqual(zb_web.severe_messages(self.browser.console_log()), [])

    def test_a_pounce_wait_sleeps_and_the_key_wakes_the_sound(self):
        b = self.browser
        b.open(self.server.base + f"index.html?state={STATE}&arg=pounce&trace=1")
        b.wait_for("phase === 'running' && audio.context !== null", 60)
        b.wait_for("audio.context.state === 'suspended'", 30)
        self.assertEqual(b.js("return [document.getAnimations().length, framesAsked]"), [0, 0])
        # The cursor blinks for 10 s, then stays lit with no timer left.
        self.assertNotEqual(b.js("return cursor.timer"), 0)
        b.wait_for("cursor.timer === 0", 30, poll=0.5)
        self.assertTrue(b.js("return document.querySelector('#rows .cursor').classList.contains('shown')"))
        self.assertIsNone(b.js("return window.zingbatTiming.firstSoundMs"))
        b.js(WATCH_STATES)
        b.type_keys("a")
        b.wait_for("window.zingbatTiming.firstSoundMs !== undefined", 30)
        self.assertEqual(b.js("return states"), ["running"])
        self.assertNotEqual(b.js("return cursor.timer"), 0, "a key starts the blink again")
        time.sleep(1.0)
        self.assertEqual(b.js("return states"), ["running"], "awake while the alarm sounds")
        b.type_keys("b")
        status, trace = b.wait_ended()
        b.wait_for("audio.context.state === 'suspended'", 30)  # asleep after the run
        self.assertEqual(b.js("return [document.getAnimations().length, framesAsked]"), [0, 0])
        # The tone after the sleep came in time: the render's trace, keys
        # at the ticks they were typed.
        self.assertEqual(status, 0)
        key_tick = zb_web.event_ticks(trace, "take")[0] - 1
        self.assertGreater(key_tick * 2048 / 1193180, 10)
        self.assertIsNotNone(zb_web.matching_key_tick(trace, ["pounce"], [(key_tick, "61")], "62", STATE))

    def test_each_silent_wait_of_a_lock_sleeps(self):
        b = self.browser
        b.open(self.server.base + f"index.html?state={STATE}&arg=loudlock")
        b.wait_for("document.getElementById('screen').textContent.includes('secret key')", 60)
        b.wait_for("audio.context.state === 'suspended'", 30)
        b.js(WATCH_STATES)
        b.type_keys("#")  # the secret: the key wakes the audio, no tone follows
        b.wait_for("document.getElementById('screen').textContent.trim() === ''", 30)
        # Woken and asleep again in wait mode (a change of state may be seen
        # only after the next one has happened).
        b.wait_for("states.length >= 2 && audio.context.state === 'suspended'", 30)
        b.type_keys("a")
        b.wait_for("window.zingbatTiming.firstSoundMs !== undefined", 30)
        b.type_keys("#")
        self.assertEqual(b.wait_ended()[0], 0)

    def test_between_sounds_the_audio_stays_awake(self):
        b = self.browser
        b.open(self.server.base + f"index.html?state={STATE}&trace=1")  # endless
        b.wait_for("window.zingbatTiming.firstSoundMs !== undefined", 60)
        b.js(WATCH_STATES)
        time.sleep(3.0)  # some sounds
        self.assertEqual(b.js("return [states, audio.context.state]"), [[], "running"])
        b.type_keys("q")
        status, trace = b.wait_ended()
        self.assertEqual(status, 0)
        b.wait_for("audio.context.state === 'suspended'", 30)
        self.assertIsNotNone(zb_web.matching_key_tick(trace, [], [], "71", STATE))
        # Run again: awake from the first tone on.
        runs = b.run_count()
        b.type_keys("\n")
        b.wait_for(f"runCount > {runs} && window.zingbatTiming.firstSoundMs !== undefined", 30)
        self.assertEqual(b.js("return audio.context.state"), "running")
        b.js("document.getElementById('stop').click()")


if __name__ == "__main__":
    unittest.main(verbosity=2)
