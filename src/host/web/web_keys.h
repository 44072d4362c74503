// The browser's keyboard events as the PC's KeyTexts.
//
// A key event is turned into the bytes an xterm sends for that key, and the
// program's own key decoder (console/key_decoder) makes the KeyText of them,
// so the page gives exactly what a terminal gives: one rule for both. Pure
// code, no browser in it: the page hands over KeyboardEvent.key and the
// modifiers.
#pragma once
#include <string>
#include <vector>

#include "console/console.h"

namespace zb {

struct WebKey {
  std::string key;  // KeyboardEvent.key: "a", "é", "Enter", "F5", "ArrowLeft", ...
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
};

// The bytes an xterm sends for the key; empty for a key that sends none
// (modifiers alone, dead keys, keys unknown here).
std::string xterm_bytes(const WebKey& key);

// The KeyTexts the program's polls give for the key, in order: mostly one,
// none when the key gives none (it is then left to the browser), two for
// Alt-Escape (ESC ESC, two Escape keys as on a terminal).
std::vector<KeyText> web_key_texts(const WebKey& key);

}  // namespace zb
