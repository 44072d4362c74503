"""The page runs only its own files: its Content-Security-Policy refuses an
inline script or event handler, and a script, a style or a fetch from elsewhere (here
another server on another port: another origin), and the page itself
breaks none of it."""
import unittest

import zb_web

# Installed before the page's own scripts (DevTools' scripts pass the policy).
WATCH = """
window.refused = [];
document.addEventListener('securitypolicyviolation', (e) => refused.push(e.violatedDirective));
"""
# (what is tried, the script that tries it and says whether it ran)
ATTEMPTS = (
    ("an inline script", """
        const s = document.createElement('script');
        s.textContent = 'window.ranInline = true';
        document.body.append(s);
        return new Promise((r) => setTimeout(() => r(window.ranInline === true), 300));"""),
    ("an inline event handler", """
        const p = document.getElementById('arg-help');
        p.setAttribute('onclick', 'window.ranHandler = true');
        p.click();
        return window.ranHandler === true;"""),
    ("a script from elsewhere", """
        const s = document.createElement('script');
        s.src = arguments[0] + 'zingbat.js';
        return new Promise((r) => { s.onload = () => r(true); s.onerror = () => r(false); document.body.append(s); });"""),
    ("a style from elsewhere", """
        const l = document.createElement('link');
        l.rel = 'stylesheet';
        l.href = arguments[0] + 'font.css';
        return new Promise((r) => { l.onload = () => r(true); l.onerror = () => r(false); document.head.append(l); });"""),
    ("a fetch from elsewhere", "return fetch(arguments[0] + 'index.html').then(() => true, () => false);"),
)


class Security(unittest.TestCase):
    def test_only_the_pages_own_files_run(self):
        with zb_web.page_session() as (server, browser):
            elsewhere = zb_web.StaticServer()
            try:
                browser.cdp("Page.addScriptToEvaluateOnNewDocument", {"source": WATCH})
                browser.open(server.base + "index.html?arg=1&trace=1")
                self.assertEqual(browser.wait_ended()[0], 0)
                self.assertEqual(browser.js("return refused"), [], "the page keeps its own policy")
                for what, script in ATTEMPTS:
                    with self.subTest(attempt=what):
                        self.assertFalse(browser.js(script, elsewhere.base))
                self.assertEqual(len(browser.js("return refused")), len(ATTEMPTS))
            finally:
                elsewhere.stop()


if __name__ == "__main__":
    unittest.main(verbosity=2)
