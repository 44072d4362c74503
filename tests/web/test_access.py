"""What a screen reader and a visitor who asked for less motion meet: the
status line is a live region that is announced as it changes, the screen
is a labelled region whose 25 rows are its text, and with
prefers-reduced-motion the cursor stays lit instead of blinking."""
import time
import unittest

import zb_web

STATE = 99


def ax_nodes(browser):
    return browser.cdp("Accessibility.getFullAXTree")["nodes"]


def prop(node, name):
    for p in node.get("properties", []):
        if p["name"] == name:
            return p["value"].get("value")
    return None


class Access(zb_web.PageTestCase):
    def test_the_status_is_announced_and_the_screen_is_labelled_text(self):
        b = self.browser
        b.open(self.server.base + f"index.html?state={STATE}&arg=%3F&trace=1")
        b.wait_ended()
        nodes = ax_nodes(b)
        by_id = {n["nodeId"]: n for n in nodes}

        def text_of(node):
            if node.get("role", {}).get("value") in ("StaticText", "InlineTextBox"):
                return [node.get("name", {}).get("value", "")]
            return [t for c in node.get("childIds", []) if c in by_id for t in text_of(by_id[c])]
        live = [" ".join(text_of(n)) for n in nodes
                if n.get("role", {}).get("value") == "status" and prop(n, "live") == "polite"]
        self.assertTrue(any(t.startswith("The run has ended (exit status 0)") for t in live),
                        f"a polite live region holds the status line: {live}")
        screens = [n for n in nodes if n.get("name", {}).get("value") == "ZINGBAT's text screen"]
        self.assertEqual([n["role"]["value"] for n in screens], ["region"])
        self.assertIn("ZINGBAT accepts, as a command line argument", " ".join(text_of(screens[0])))

    def test_with_reduced_motion_the_cursor_stays_lit(self):
        b = self.browser
        # (the visitor's wish, whether the cursor changes in 2 s)
        for motion, blinks in (("reduce", False), ("no-preference", True)):
            with self.subTest(motion=motion):
                b.cdp("Emulation.setEmulatedMedia", {"features": [
                    {"name": "prefers-reduced-motion", "value": motion}]})
                b.open(self.server.base + f"index.html?state={STATE}&arg=pounce")
                b.wait_for("phase === 'running' && cursor.el !== null", 60)
                seen = set()
                for _ in range(20):
                    seen.add(b.js("return cursor.el.classList.contains('shown')"))
                    time.sleep(0.1)
                self.assertEqual(seen == {True, False}, blinks)
                self.assertIn(True, seen)
        b.cdp("Emulation.setEmulatedMedia", {"features": []})


if __name__ == "__main__":
    unittest.main(verbosity=2)
