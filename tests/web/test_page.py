"""The page itself: it loads with no console error and its own icon, asks
for a gesture where the browser wants one (and keeps that key from the
program), and offers to run again."""
import json
import time
import unittest
import urllib.request

from selenium.webdriver.common.by import By

# The sound path's notice texts, as the build wrote them from the sinks' own
# header (BUILD/tests/python, on the tests' PYTHONPATH).
import sound_path
import zb_web

STATE = 31337


class Page(unittest.TestCase):
    def test_loads_clean_and_runs_again(self):
        with zb_web.page_session() as (server, browser):
            icon = urllib.request.urlopen(server.base + "favicon.svg", timeout=10)
            self.assertEqual(icon.status, 200)
            self.assertIn(b"<svg", icon.read())

            browser.open(server.base + "index.html?state=%d&arg=2&trace=1" % STATE)
            self.assertIn("favicon.svg", browser.js(
                "return document.querySelector('link[rel=icon]').getAttribute('href')"))
            status, first = browser.wait_ended()
            self.assertEqual(status, 0)
            self.assertEqual(first, zb_web.render_trace(STATE, ["2"])[1])
            # The screen: 25 rows of 80 columns, the exit hint on it.
            screen = browser.screen_text()
            self.assertEqual(len(screen), 25)
            self.assertEqual(screen[0].rstrip(), "Enter ZINGBAT ? for help/info (good stuff!)")

            runs = browser.run_count()
            browser.type_keys("\n")  # run it again
            status, again = browser.wait_ended(after_run=runs)
            self.assertEqual((status, again), (0, first))
            self.assertEqual(zb_web.severe_messages(browser.console_log()), [])

    def test_the_catalogue_and_the_page_link_each_other(self):
        with zb_web.page_session() as (server, browser):
            browser.open(server.base + "index.html?arg=0")
            browser.wait_ended()
            link = browser.driver.find_element(By.ID, "catalogue")
            self.assertTrue(link.is_displayed(), "the build writes the catalogue, so the page links it")
            link.click()
            browser.wait_for("location.pathname.endsWith('/catalogue/index.html')", 30)
            back = browser.driver.find_element(By.CSS_SELECTOR, "a[href='../index.html']")
            back.click()
            browser.wait_for("location.pathname === '/index.html' && typeof phase !== 'undefined'", 30)
            self.assertEqual(zb_web.severe_messages(browser.console_log()), [])

    def test_without_an_audio_worklet_the_run_is_silent_and_keeps_time(self):
        with zb_web.page_session() as (server, browser):
            # As on a page opened from an address that is not a secure context.
            browser.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {
                "source": "Object.defineProperty(window, 'isSecureContext', {value: false});"})
            start = time.monotonic()
            browser.open(server.base + "index.html?state=%d&arg=3&trace=1" % STATE)
            # The notice names the cause and the fix, fitted to the row as
            # the terminal's notices are, and lasts as long as the run.
            row = browser.wait_for("window.zingbatTrace === undefined && "
                                   "document.querySelectorAll('#screen .row')[24].textContent.trim()", 30)
            self.assertEqual(row, "No sound at this http:// address. Open the page from localhost or https.")
            status, trace = browser.wait_ended()
            elapsed = time.monotonic() - start
            self.assertEqual((status, trace), (0, zb_web.render_trace(STATE, ["3"])[1]))
            self.assertEqual(browser.screen_text()[24].strip(), "")
            self.assertIn("open the page from localhost or https", browser.status_text())
            # Paced by the page's clock: the run took at least its sound's time.
            self.assertGreater(elapsed, 0.9 * zb_web.last_tick(trace) * 2048 / 1193180)
            self.assertEqual(zb_web.severe_messages(browser.console_log()), [])

    def test_a_worklet_that_stops_playing_leaves_a_silent_run(self):
        with zb_web.page_session() as (server, browser):
            browser.open(server.base + "index.html?state=%d&trace=1" % STATE)  # endless
            browser.wait_for("window.zingbatTiming.firstSoundMs !== undefined", 30)
            browser.js("audio.context.suspend()")  # the device goes away
            # On the row, fitted: what failed and what to do.
            lost = sound_path.LOST_WHAT
            browser.wait_for("document.getElementById('screen').textContent"
                             ".includes(%s)" % json.dumps(lost), 30)
            # (The whole line, with why, is 89 columns.)
            self.assertEqual(browser.screen_text()[24].rstrip(), lost + ". Run it again to hear it.")
            time.sleep(0.5)
            self.assertEqual(browser.js("return window.zingbatStatus"), None, "the run goes on")
            browser.type_keys("q")
            status, trace = browser.wait_ended()
            self.assertEqual(status, 0)
            self.assertIsNotNone(zb_web.matching_key_tick(trace, [], [], "71", STATE))
            self.assertEqual(zb_web.severe_messages(browser.console_log()), [])

    def test_a_bad_state_is_refused(self):
        with zb_web.page_session() as (server, browser):
            for state, shown in (("16777216", "state=16777216"), ("%3Cb%3E1%3C%2Fb%3E", "state=<b>1</b>")):
                with self.subTest(state=state):
                    browser.open(server.base + "index.html?state=%s&arg=3" % state)
                    browser.wait_for("document.getElementById('status').textContent"
                                     ".includes('not a generator state')", 30)
                    # The address's words are shown as they stand, never as markup.
                    self.assertIn(shown, browser.status_text())
                    self.assertEqual(browser.js("return document.querySelectorAll('#status b').length"), 0)
                    time.sleep(0.5)
                    self.assertEqual(browser.js("return window.zingbatStatus"), None)
            self.assertEqual(zb_web.severe_messages(browser.console_log()), [])

    def test_bad_test_hook_values_are_refused(self):
        with zb_web.page_session() as (server, browser):
            for query, shown in (("tap=1000", "tap=1000 is not a number of seconds to record (0..60)."),
                                 ("tap=61", "tap=61 is not a number"), ("tap=2.5", "tap=2.5 is not a number"),
                                 ("trace=yes", "trace=yes is not 0 or 1."), ("trace=2", "trace=2 is not 0 or 1."),
                                 ("gesture=on", "gesture=on is not 0 or 1."),
                                 ("tap=1000&trace=yes", "tap=1000 is not a number of seconds to record (0..60). "
                                                        "trace=yes is not 0 or 1.")):
                with self.subTest(query=query):
                    browser.open(server.base + f"index.html?arg=3&{query}")
                    browser.wait_for("document.getElementById('status').textContent.includes(' is not ')", 30)
                    self.assertIn(shown, browser.status_text())
                    time.sleep(0.5)
                    self.assertEqual(browser.js("return [phase, window.zingbatStatus]"), ["loading", None])
            # The largest tap there is, and none.
            for query in ("tap=60&trace=0", "tap=0&gesture=0"):
                with self.subTest(query=query):
                    browser.open(server.base + f"index.html?arg=0&{query}")
                    self.assertEqual(browser.wait_ended()[0], 0)
            self.assertEqual(zb_web.severe_messages(browser.console_log()), [])

    def test_the_argument_field_runs_what_is_typed(self):
        with zb_web.page_session() as (server, browser):
            browser.open(server.base + "index.html?state=%d&arg=0&trace=1" % STATE)
            browser.wait_ended()
            self.assertEqual(browser.js("return document.getElementById('arg').value"), "0")
            # As the exit hint says: "Enter ZINGBAT ? for help/info".
            self.assertIn("Enter ZINGBAT ? for help/info", browser.screen_text()[0])
            for typed, words in (("?", ["?"]), ("  pounce", None), ("40000", ["40000"]), ("2", ["2"])):
                with self.subTest(typed=typed):
                    runs = browser.run_count()
                    field = browser.driver.find_element(By.ID, "arg")
                    field.clear()
                    field.send_keys(typed + "\n")
                    browser.wait_for(f"runCount > {runs}", 30)
                    self.assertNotEqual(browser.js("return document.activeElement.id"), "arg",
                                        "the keys that follow are the program's")
                    self.assertEqual(browser.js("return new URLSearchParams(location.search).get('arg')"), typed)
                    if words is None:
                        # A run under way ends when another argument is run.
                        browser.wait_for("document.getElementById('screen').textContent.trim() === ''", 30)
                        continue
                    if typed == "40000":
                        browser.wait_for("document.getElementById('screen').textContent"
                                         ".includes('Hit any key to return to system')", 30)
                        time.sleep(0.5)
                        browser.type_keys("x")
                    status, trace = browser.wait_ended(after_run=runs)
                    self.assertEqual((status, trace), zb_web.render_trace(STATE, words))
            self.assertEqual(zb_web.severe_messages(browser.console_log()), [])

    def test_the_gesture_starts_the_sound_and_is_not_a_key(self):
        with zb_web.page_session(autoplay=False) as (server, browser):
            browser.open(server.base + "index.html?state=%d&arg=pounce&trace=1&gesture=1" % STATE)
            browser.wait_for("phase === 'gesture'", 30)
            self.assertIn("does not see it", browser.status_text())
            self.assertEqual(browser.js("return audio.context.state"), "suspended")
            browser.js("window.states = []; audio.context.onstatechange = () => "
                       "states.push(audio.context.state);")
            browser.type_keys("g")  # the gesture
            browser.wait_for("phase === 'running'", 30)
            # The gesture started the audio, which sleeps again in the silent wait.
            browser.wait_for("states.length >= 2 && audio.context.state === 'suspended'", 30)
            time.sleep(1.0)
            # The program is still in its pounce wait: the gesture was no key.
            self.assertEqual(browser.js("return window.zingbatTiming.firstSoundMs"), None)
            browser.type_keys("a")
            browser.wait_for("window.zingbatTiming.firstSoundMs !== undefined", 30)
            time.sleep(0.5)
            browser.type_keys("b")
            status, trace = browser.wait_ended()
            self.assertEqual(status, 0)
            key_tick = zb_web.event_ticks(trace, "take")[0] - 1
            self.assertIsNotNone(zb_web.matching_key_tick(trace, ["pounce"], [(key_tick, "61")], "62", STATE))
            # Only the browser's own autoplay warning may be there, no error.
            self.assertEqual(zb_web.severe_messages(browser.console_log()), [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
