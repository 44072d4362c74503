#include "host/terminal/terminal_console.h"

#include <cerrno>
#include <optional>
#include <string_view>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "console/cp437.h"
#include "console/errors.h"
#include "console/screen.h"
#include "host/terminal/key_reader.h"
#include "host/terminal/notice_fit.h"
#include "host/audio/pace_clock.h"
#include "host/terminal/raw_terminal.h"
#include "host/terminal/terminal_signals.h"
#include "host/terminal/terminfo_keys.h"

namespace zb {

namespace {

constexpr int kIn = STDIN_FILENO;
constexpr int kOut = STDOUT_FILENO;
constexpr int kErr = STDERR_FILENO;

// The pause before the key wait after a run-time error (the PC's empty loop
// of 200 000 turns took about this long).
constexpr std::int64_t kHitAnyKeyPauseNs = 200'000'000;
// The longest a poll of the alert loop waits for the rest of a held escape
// sequence; the device has 20-40 ms of sound buffered, so nothing is missed.
constexpr int kPollSettleMs = 5;

// The screen's size, or 0 x 0 when it cannot be read.
struct Size {
  int columns = 0;
  int rows = 0;
};
Size terminal_size(int fd) {
  winsize w{};
  if (ioctl(fd, TIOCGWINSZ, &w) != 0) return {};
  return {w.ws_col, w.ws_row};
}

bool same_terminal(int a, int b) {
  struct stat sa {}, sb {};
  if (!isatty(a) || !isatty(b) || fstat(a, &sa) != 0 || fstat(b, &sb) != 0) return false;
  return sa.st_rdev == sb.st_rdev;
}

// Control sequences used on the screen (VT100 and its followers).
constexpr std::string_view kSaveCursor = "\x1b" "7";     // DECSC
constexpr std::string_view kRestoreCursor = "\x1b" "8";  // DECRC
constexpr std::string_view kHome = "\x1b[H";             // cursor to row 1, column 1
constexpr std::string_view kEraseScreen = "\x1b[2J";
constexpr std::string_view kEraseLine = "\x1b[2K";
constexpr std::string_view kResetScrollRegion = "\x1b[r";  // DECSTBM, whole screen
constexpr std::string_view kShowCursor = "\x1b[?25h";
// The PC's line end.
constexpr std::string_view kLineEnd = "\r\n";

// CUP: the cursor to the start of `row`.
std::string row_start(int row) { return "\x1b[" + std::to_string(row) + ";1H"; }

// DECSTBM: the scroll region is rows 1..rows-1, the text area.
std::string text_area_region(int rows) { return "\x1b[1;" + std::to_string(rows - 1) + "r"; }

}  // namespace

struct TerminalConsole::Impl {
  Impl(int argc, char** argv)
      : input_is_console(isatty(kIn) != 0),
        output_is_console(isatty(kOut) != 0),
        notice_on_screen(output_is_console && same_terminal(kOut, kErr)),
        screen(initial_screen(output_is_console)) {
    for (int i = 1; i < argc; ++i) {
      if (i > 1) tail += ' ';
      tail += argv[i];
    }
    if (output_is_console) {
      // The text area is rows 1..H-1: lines scroll there and row H stays
      // for notices. The cursor is saved around the region's change, which
      // homes it, so that leaving it leaves the cursor where the run left it.
      std::string enter = std::string(kSaveCursor) + text_area_region(screen.height()) +
                          std::string(kRestoreCursor);
      // Leaving also blanks row H, so no notice outlives the run.
      std::string leave = std::string(kSaveCursor) + row_start(screen.height()) +
                          std::string(kEraseLine) + std::string(kResetScrollRegion) +
                          std::string(kRestoreCursor) + std::string(kShowCursor);
      guard_screen(kOut, enter, leave);
    }
    if (input_is_console) {
      raw.emplace(kIn);
      reader.emplace(kIn, KeyDecoder(terminfo_key_sequences(kIn)));
    }
    install_terminal_signal_handlers();
  }

  static ScreenModel initial_screen(bool is_console) {
    const Size s = is_console ? terminal_size(kOut) : Size{};
    return ScreenModel(s.columns, s.rows);  // a size it cannot use is 80 x 25
  }

  // The bytes that replay layout steps on the terminal.
  static void append_steps(std::string& out, const std::vector<ScreenStep>& steps) {
    for (const ScreenStep& s : steps) {
      if (s.kind == ScreenStep::Kind::LineEnd) {
        // Inside the scroll region a line feed on its last row scrolls the
        // region only, which is the text area's rule.
        out += kLineEnd;
      } else if (s.code >= 0x20 && s.code < 0x7F) {
        out += static_cast<char>(s.code);
      } else {
        // One column per character, so the layout holds: the PC's glyph,
        // control codes included.
        append_cp437_as_utf8(out, s.code);
      }
    }
  }

  // Row H with the notice on it, the cursor kept.
  std::string notice_bytes() const {
    std::string out(kSaveCursor);
    out += row_start(screen.height());
    out += kEraseLine;
    out += notice;
    out += kRestoreCursor;
    return out;
  }

  // Waits for one keystroke, which is not shown.
  void wait_keystroke() {
    if (!reader) {
      unsigned char byte = 0;
      while (::read(kIn, &byte, 1) < 0 && errno == EINTR) {
      }
      return;
    }
    const std::uint64_t before = reader->keystrokes();
    while (reader->keystrokes() == before && !reader->ended()) reader->wait(-1);
    while (reader->has_key()) reader->take_key();
  }

  const bool input_is_console;
  const bool output_is_console;
  const bool notice_on_screen;
  Text tail;
  ScreenModel screen;
  std::optional<RawMode> raw;
  std::optional<KeyReader> reader;
  // Shown on row H, ready to write. Notices come from the main flow only
  // (the sound layer says them while it is opened or ticked, never from
  // its device's callback), so the screen needs no lock.
  std::string notice;
  bool restored = false;
};

TerminalConsole::TerminalConsole(int argc, char** argv) : impl_(new Impl(argc, argv)) {}

TerminalConsole::~TerminalConsole() {
  restore();
  delete impl_;
}

bool TerminalConsole::input_is_console() const { return impl_->input_is_console; }
bool TerminalConsole::output_is_console() const { return impl_->output_is_console; }
Text TerminalConsole::host_command_tail() const { return impl_->tail; }

KeyText TerminalConsole::poll_key() {
  Impl& m = *impl_;
  if (!m.reader) {
    // Redirected input: one byte per poll, waiting for it.
    unsigned char byte = 0;
    for (;;) {
      const ssize_t n = ::read(kIn, &byte, 1);
      if (n == 1) return KeyText(1, static_cast<char>(byte));
      if (n < 0 && errno == EINTR) continue;
      end_of_input();  // the end of the input, or input that cannot be read
    }
  }
  m.reader->read_ready();
  // A lone Escape is settled now, not one alert cycle later: the few
  // milliseconds are taken from the sound already buffered ahead.
  if (!m.reader->has_key()) m.reader->settle_held(kPollSettleMs);
  if (m.reader->has_key()) return m.reader->take_key();
  // A terminal that hung up sends nothing more: the run ends as at the end
  // of its input rather than polling a dead line.
  if (m.reader->ended()) end_of_input();
  return {};
}

void TerminalConsole::wait_for_key(TimePasser& time) {
  Impl& m = *impl_;
  if (!m.reader) return;  // the poll itself waits for redirected input
  for (;;) {
    m.reader->read_ready();
    if (m.reader->has_key() || m.reader->ended()) return;
    if (time.sound_active()) {
      time.step();  // paced by the sound device, one driver tick
      continue;
    }
    m.reader->wait(-1);
  }
}

void TerminalConsole::clear_screen() {
  Impl& m = *impl_;
  m.screen.clear();
  if (!m.output_is_console) return;  // nothing to blank in a file or pipe
  screen_entered();
  std::string out = text_area_region(m.screen.height());
  out += kHome;
  out += kEraseScreen;
  if (!m.notice.empty()) out += m.notice_bytes();
  write_all(kOut, out);
}

void TerminalConsole::print_line(const Text& text) {
  Impl& m = *impl_;
  if (!m.output_is_console) {
    write_all(kOut, text + std::string(kLineEnd));
    return;
  }
  std::string out;
  Impl::append_steps(out, m.screen.print_line(text));
  write_all(kOut, out);
}

void TerminalConsole::write_error_report(const Text& line) {
  Impl& m = *impl_;
  if (!m.output_is_console) {
    write_all(kOut, std::string(kLineEnd) + line + std::string(kLineEnd));
    return;
  }
  std::string out;
  Impl::append_steps(out, {m.screen.line_end()});
  Impl::append_steps(out, m.screen.print_line(line));
  write_all(kOut, out);
}

void TerminalConsole::hit_any_key() {
  Impl& m = *impl_;
  const Text prompt = "Hit any key to return to system";
  std::string out;
  if (m.output_is_console) {
    Impl::append_steps(out, {m.screen.line_end()});
    Impl::append_steps(out, m.screen.put_text(prompt));
  } else {
    out = std::string(kLineEnd) + prompt;
  }
  write_all(kOut, out);
  sleep_until_ns(monotonic_ns() + kHitAnyKeyPauseNs);
  if (m.reader) {
    // Keys typed before the prompt could be read do not count.
    m.reader->read_ready();
    m.reader->discard();
    tcflush(kIn, TCIFLUSH);
  }
  m.wait_keystroke();
  std::string after;
  if (m.output_is_console) {
    Impl::append_steps(after, {m.screen.line_end()});
  } else {
    after = kLineEnd;
  }
  write_all(kOut, after);
}

void TerminalConsole::host_notice(const std::string& line) {
  Impl& m = *impl_;
  if (!m.notice_on_screen) {
    write_all(kErr, line + "\n");
    return;
  }
  // One row, never wrapped or scrolled: it stops short of the last column.
  m.notice = fit_notice(line, m.screen.width() - 1);
  write_all(kOut, m.notice_bytes());
}

void TerminalConsole::set_input_waiter(std::function<void(int, int)> waiter) {
  if (impl_->reader) impl_->reader->set_waiter(std::move(waiter));
}

void TerminalConsole::restore() {
  Impl& m = *impl_;
  if (m.restored) return;
  m.restored = true;
  if (m.raw) m.raw->restore();
  put_terminal_back();  // the scroll region, where the run set it
  remove_terminal_signal_handlers();
}

}  // namespace zb
