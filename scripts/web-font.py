#!/usr/bin/python3
"""The web page's screen font: Debian's DejaVu Sans Mono (fonts-dejavu-core)
cut down to the glyphs the screen shows, as WOFF2, and the CSS that loads it
with the font's own cell metrics.

    scripts/web-font.py GLYPHS OUT_DIR

GLYPHS is the list that the web build's zingbat-screen-glyphs prints
("U+0020,U+263A,..."). Writes OUT_DIR/zingbat-pc.woff2, OUT_DIR/font.css and
OUT_DIR/zingbat-pc-font-copyright.txt (the font's licence, which asks to
travel with it). Needs python3-fonttools and python3-brotli (WOFF2).
"""
import shutil
import sys

from fontTools import subset
from fontTools.ttLib import TTFont

SOURCE = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"
COPYRIGHT = "/usr/share/doc/fonts-dejavu-core/copyright"
FAMILY = "ZINGBAT PC"


def code_points(listing):
    return [int(item.strip()[2:], 16) for item in listing.split(",") if item.strip()]


def main():
    glyphs_text, out = sys.argv[1], sys.argv[2]
    wanted = code_points(glyphs_text)
    font = TTFont(SOURCE)
    missing = [f"U+{c:04X}" for c in wanted if c not in font.getBestCmap()]
    if missing:
        sys.exit(f"web-font.py: {SOURCE} lacks {', '.join(missing)}")

    options = subset.Options()
    options.flavor = "woff2"
    options.name_IDs = ["*"]        # the copyright and licence texts stay in the font
    options.layout_features = []    # no ligatures or kerning on a text screen
    options.hinting = False
    options.drop_tables += ["FFTM"]  # FontForge's timestamps
    subsetter = subset.Subsetter(options)
    subsetter.populate(unicodes=wanted)
    subsetter.subset(font)
    subset.save_font(font, f"{out}/zingbat-pc.woff2", options)

    # Every cell is the advance wide; a row is the ascent and descent high,
    # so that the box-drawing glyphs (which reach a little past both) join.
    upm = font["head"].unitsPerEm
    advance = font["hmtx"]["A"][0] / upm
    line = (font["hhea"].ascent - font["hhea"].descent) / upm
    with open(f"{out}/font.css", "w") as css:
        css.write(f"""/* Written by scripts/web-font.py: DejaVu Sans Mono, cut down to the
   {len(wanted)} glyphs of the PC character set (licence: zingbat-pc-font-copyright.txt). */
@font-face {{
  font-family: "{FAMILY}";
  src: url("zingbat-pc.woff2") format("woff2");
  font-display: block;
}}
:root {{
  --pc-font: "{FAMILY}";
  --pc-advance: {advance:.5f};  /* a cell's width, in em */
  --pc-line: {line:.5f};  /* a row's height, in em */
}}
""")
    shutil.copyfile(COPYRIGHT, f"{out}/zingbat-pc-font-copyright.txt")


if __name__ == "__main__":
    main()
