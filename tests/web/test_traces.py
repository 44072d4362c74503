"""Seeded runs in the browser give the render tool's traces, byte for byte:
counted runs, the help screen and run-time errors."""
import time
import unittest
import urllib.parse

import zb_web


class SeededRuns(zb_web.PageTestCase):

    def run_page(self, state, arg, error_key=False):
        query = f"state={state}&arg={urllib.parse.quote(arg, safe='')}&trace=1"
        self.browser.open(self.server.base + "index.html?" + query)
        if error_key:
            # A run-time error at the console waits for a key, as at the
            # terminal; keys typed before the prompt's pause is over do not count.
            self.browser.wait_for(
                "document.getElementById('screen').textContent.includes('Hit any key to return to system')")
            time.sleep(0.5)
            self.browser.type_keys("x")
        return self.browser.wait_ended()

    def test_counted_runs_match_the_render(self):
        for state in (0, 4242424, 16777215):
            with self.subTest(state=state):
                status, trace = self.run_page(state, "30")
                want_status, want = zb_web.render_trace(state, ["30"])
                self.assertEqual((status, want_status), (0, 0))
                self.assertGreater(trace.count(" take tone "), 30)
                self.assertEqual(trace, want)
                self.assertIn("Enter ZINGBAT ? for help/info (good stuff!)",
                              "\n".join(self.browser.screen_text()))
                self.assertIn("run it again", self.browser.status_text())

    def test_help_screen_matches_the_render(self):
        status, trace = self.run_page(1, "?")
        self.assertEqual((status, trace), (0, zb_web.render_trace(1, ["?"])[1]))
        screen = self.browser.screen_text()
        self.assertTrue(screen[0].startswith("ZINGBAT is free software"))
        self.assertEqual(screen[24].strip(), "")  # the last row stays blank

    def test_overflow_reports_as_the_render_does(self):
        for arg in ("40000", "-32769"):
            with self.subTest(arg=arg):
                status, trace = self.run_page(2, arg, error_key=True)
                want_status, want = zb_web.render_trace(2, [arg])
                self.assertEqual((status, trace), (want_status, want))
                self.assertEqual(status, 6)
                self.assertIn("print Overflow in module ZINGBAT  at address ", trace)


if __name__ == "__main__":
    unittest.main(verbosity=2)
