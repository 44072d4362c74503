#!/usr/bin/python3
"""zingbat-render --catalogue DIR --web-link URL links the web edition by an
http(s) address or one relative to the page, and refuses any other: a
javascript: or data: address would run on a click, and browsers drop
blanks, tabs and newlines from an address, so `java<TAB>script:` is one too.
A refused address writes nothing and says why in one line."""
import os
import pathlib
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from render_util import tool  # noqa: E402

# (the address, taken)
LINKS = (
    ("../index.html", True),
    ("https://example.org/zingbat/?arg=5", True),
    ("HTTP://example.org/", True),
    ("javascript:alert(1)", False),
    ("JavaScript:alert(1)", False),
    ("java\tscript:alert(1)", False),
    (" javascript:alert(1)", False),
    ("data:text/html,<script>alert(1)</script>", False),
    ("vbscript:msgbox(1)", False),
    ("file:///etc/passwd", False),
    ("index.html\nx", False),
)


class WebLink(unittest.TestCase):
    def test_only_http_and_relative_addresses_are_linked(self):
        for link, taken in LINKS:
            with self.subTest(link=link), tempfile.TemporaryDirectory() as tmp:
                folder = pathlib.Path(tmp) / "cat"
                done = tool("--state", 5, "--catalogue", folder, "--web-link", link, check=False)
                if taken:
                    self.assertEqual(done.returncode, 0, done.stderr)
                    page = (folder / "index.html").read_text()
                    self.assertIn(f'<a href="{link.replace("&", "&amp;")}">', page)
                else:
                    self.assertEqual(done.returncode, 1)
                    self.assertEqual(done.stderr,
                                     "zingbat-render: --catalogue: --web-link wants an http:// or https:// "
                                     f"address, or one relative to the page, not '{link}'\n")
                    self.assertEqual(os.listdir(tmp), [])


if __name__ == "__main__":
    unittest.main()
