#include "host/terminal/terminal_console.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>
#include <string_view>

#include "console/cp437.h"
#include "console/errors.h"
#include "console/screen.h"
#include "host/notice_fit.h"
#include "host/system_clock.h"
#include "host/terminal/caught_stderr.h"
#include "host/terminal/key_reader.h"
#include "host/terminal/raw_terminal.h"
#include "host/terminal/screen_controls.h"
#include "host/terminal/terminal_signals.h"
#include "host/terminal/terminfo_keys.h"
#include "host/unblocked_output.h"
#include "host/write_all.h"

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
// What a caught line of standard error is said as: we cannot tell which
// library wrote it.
constexpr std::string_view kLibraryWrote = "A library wrote";
// The distinct notices kept for the end: more than any run of ours says.
constexpr std::size_t kShownKept = 24;
// Output a terminal has not taken (it holds its output) waits up to this
// much, whole screen steps; a key wait wakes this often to pass it on.
constexpr std::size_t kHeldBytes = 64 * 1024;
constexpr int kHeldRetryMs = 50;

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
  struct stat sa {
  }, sb{};
  if (!isatty(a) || !isatty(b) || fstat(a, &sa) != 0 || fstat(b, &sb) != 0) return false;
  return sa.st_rdev == sb.st_rdev;
}

// The PC's line end; every terminal's carriage return and line feed.
constexpr std::string_view kLineEnd = "\r\n";

// One character as the terminal shows it, one column wide: printable ASCII
// as itself, anything else (control codes included) as the PC's glyph.
void append_glyph(std::string& out, unsigned char code) {
  if (code >= 0x20 && code < 0x7F) {
    out += static_cast<char>(code);
  } else {
    append_cp437_as_utf8(out, code);
  }
}

// A text's characters for a terminal that lays nothing out, as on the
// laid-out screen.
std::string plain_glyphs(const Text& text) {
  std::string out;
  for (char c : text) append_glyph(out, static_cast<unsigned char>(c));
  return out;
}

// What the signal handlers keep for a screen of `rows`: the bytes that set
// it up for the run and those that put it back. The text area is rows
// 1..rows-1: lines scroll there and the last row stays for notices. The
// cursor is saved around the region's change, which homes it, so that
// leaving it leaves the cursor where the run left it; leaving also blanks
// the last row, so no notice outlives the run, and gives the whole screen
// back to scrolling.
struct ScreenBytes {
  std::string enter, leave;
};
ScreenBytes screen_bytes(const ScreenControls& c, int rows) {
  return {c.save_cursor() + c.scroll_region(1, rows - 1) + c.restore_cursor(),
          c.save_cursor() + c.cursor_to(rows, 1) + c.clear_to_line_end() +
              c.scroll_region(1, rows) + c.restore_cursor() + c.show_cursor()};
}

// Whether the handlers' room holds those bytes at every size a terminal
// can tell (65535 rows: the longest numbers). An entry whose sequences do
// not fit could not be put back whole from a handler: it gets plain lines.
bool fits_the_handlers(const ScreenControls& c) {
  const ScreenBytes b = screen_bytes(c, 65535);
  return b.enter.size() <= kMaxScreenBytes && b.leave.size() <= kMaxScreenBytes;
}

}  // namespace

struct TerminalConsole::Impl {
  Impl(int argc, char** argv)
      : input_is_console(isatty(kIn) != 0),
        output_is_console(isatty(kOut) != 0),
        screen_out(output_is_console ? unblocked_terminal() : kOut),
        controls(output_is_console ? ScreenControls::of_terminal(kOut) : ScreenControls()),
        laid_out(controls.usable() && fits_the_handlers(controls)),
        notice_on_screen(laid_out && same_terminal(kOut, kErr)),
        screen(initial_screen(laid_out)) {
    tail = host_tail_of_arguments(argc, argv);
    if (laid_out) {
      guard_screen_of_size();
      hold_back_window_signal();
    }
    // The handlers before any change to the terminal: a signal that comes
    // while it is being set up finds them there and puts it back.
    install_terminal_signal_handlers();
    if (input_is_console) {
      raw.emplace(kIn);
      reader.emplace(kIn, KeyDecoder(terminfo_key_sequences(kIn)));
    }
    // Standard error is the screen: what libraries write there during the
    // run is shown as notices instead of over the text.
    if (notice_on_screen) caught.emplace();
  }

  void guard_screen_of_size() {
    const ScreenBytes b = screen_bytes(controls, screen.height());
    guard_screen(screen_out, b.enter, b.leave);
  }

  // SIGWINCH is blocked in the main flow, and in every thread started
  // after it (they inherit the mask), and let through only where the main
  // flow looks for it: at an output, and during a key wait (set atomically
  // with the wait, so one that comes just before it is not missed).
  void hold_back_window_signal() {
    sigemptyset(&window_signal);
    sigaddset(&window_signal, SIGWINCH);
    sigset_t before{};
    pthread_sigmask(SIG_BLOCK, &window_signal, &before);
    window_signal_was_blocked = sigismember(&before, SIGWINCH) == 1;
    mask_while_waiting = before;
    sigdelset(&mask_while_waiting, SIGWINCH);
  }

  // A key wait of the reader, SIGWINCH let through while it lasts; while
  // output waits for a terminal that holds it, woken now and then to pass it.
  void wait_for_input() {
    pass_held();
    reader->wait(held.empty() ? -1 : kHeldRetryMs, laid_out ? &mask_while_waiting : nullptr);
    pass_held();
  }

  // After a SIGWINCH, at the next output or wait: the screen model takes
  // the new size, the scroll region is set for it, row H is blanked (the
  // notice, if any, shown there again) and the cursor put where the model
  // has it, inside the new text area. Nothing else is redrawn: the text
  // stays as the terminal left it.
  void follow_resize() {
    if (!laid_out) return;
    show_caught_lines();
    // A SIGWINCH held back since the last look is taken now: a pending
    // signal is handled before the unblocking returns.
    pthread_sigmask(SIG_UNBLOCK, &window_signal, nullptr);
    pthread_sigmask(SIG_BLOCK, &window_signal, nullptr);
    if (!take_window_change()) return;
    const Size s = terminal_size(kOut);
    if (s.columns == screen.width() && s.rows == screen.height()) return;
    if (!screen.resize(s.columns, s.rows)) return;  // too small to use: the old size stays
    guard_screen_of_size();
    if (!screen_set_up) return;  // the start-up clear sets it
    screen_entered();
    std::string o = controls.scroll_region(1, screen.height() - 1);
    o += controls.cursor_to(screen.height(), 1);
    o += controls.clear_to_line_end();
    o += shown_notice();
    const int column = screen.column() <= screen.width() ? screen.column() : screen.width();
    o += controls.cursor_to(screen.row(), column);
    out(o);
  }

  // Each line a library wrote to standard error since the last look, as a
  // notice (said whole at the end, with the others).
  void show_caught_lines() {
    if (!caught) return;
    for (const std::string& line : caught->take_lines()) {
      const std::string said = notice_line(kLibraryWrote, line, "");
      // The program's own notice keeps the row: a library's line is kept
      // for the end instead of hiding it.
      if (notice_is_ours) {
        remember_shown(said);
      } else {
        show_notice(said);
      }
    }
  }

  // A notice on row H, kept for the end.
  void show_notice(const std::string& line) {
    remember_shown(line);
    // Control characters become blanks, so the notice holds one row.
    notice.clear();
    for (char c : line) {
      const auto b = static_cast<unsigned char>(c);
      notice += (b < 0x20 || b == 0x7F) ? ' ' : c;
    }
    out(notice_bytes());
  }

  void remember_shown(const std::string& line) {
    if (std::find(shown.begin(), shown.end(), line) != shown.end()) return;
    // A library that writes a new line every moment must not grow this
    // without end: past a screenful only the count is kept.
    if (shown.size() < kShownKept) {
      shown.push_back(line);
    } else {
      ++not_kept;
    }
  }

  static ScreenModel initial_screen(bool laid_out) {
    const Size s = laid_out ? terminal_size(kOut) : Size{};
    // The terminal keeps the text: the model keeps only the layout, so no
    // window size costs memory. A size it cannot use is 80 x 25.
    return ScreenModel(s.columns, s.rows, ScreenModel::Keeps::LayoutOnly);
  }

  // The bytes that replay layout steps on the terminal.
  static void append_steps(std::string& out, const std::vector<ScreenStep>& steps) {
    for (const ScreenStep& s : steps) {
      if (s.kind == ScreenStep::Kind::LineEnd) {
        // Inside the scroll region a line feed on its last row scrolls the
        // region only, which is the text area's rule.
        out += kLineEnd;
      } else {
        append_glyph(out, s.code);  // one column a character, so the layout holds
      }
    }
  }

  // The notice fitted to one row at the screen's width now, never wrapped
  // or scrolled: it stops short of the last column, the reason kept.
  std::string shown_notice() const { return fit_notice(notice, screen.width() - 1); }

  // Row H with the notice on it, the cursor kept.
  std::string notice_bytes() const {
    std::string out = controls.save_cursor();
    out += controls.cursor_to(screen.height(), 1);
    out += controls.clear_to_line_end();
    out += shown_notice();
    out += controls.restore_cursor();
    return out;
  }

  // A text as written where nothing is laid out: as it stands to a file or
  // pipe, in the screen's glyphs to a terminal.
  std::string plain(const Text& text) const {
    return output_is_console ? plain_glyphs(text) : std::string(text);
  }

  // Writes to standard output. After the first write that fails nothing
  // more is tried: the run goes on to its end, which reports the failure.
  // To a terminal nothing waits (a terminal that holds its output would
  // hold the sound): what it does not take now is held, up to kHeldBytes,
  // and passed on at the next output, poll or wait; a piece that would
  // pass the bound is dropped whole.
  void out(std::string_view bytes) {
    if (!output_is_console) return out_waiting(bytes);
    if (output_errno != 0) return;
    if (held.size() + bytes.size() > kHeldBytes) return;
    held.append(bytes);
    pass_held();
  }

  void pass_held() {
    if (held.empty() || output_errno != 0) return;
    const long n = write_unblocked(screen_out, held);
    if (n < 0) {
      output_errno = errno;
      held.clear();
      return;
    }
    held.erase(0, static_cast<std::size_t>(n));
  }

  // At the end, with the sound closed: what is held goes out, however long
  // the terminal holds it (a signal still ends the process).
  void pass_held_waiting() {
    for (pass_held(); !held.empty() && output_errno == 0; pass_held()) {
      pollfd p{screen_out, POLLOUT, 0};
      ::poll(&p, 1, -1);
    }
  }

  // To a file or a pipe: all of it, waiting as long as it takes.
  void out_waiting(std::string_view bytes) {
    while (output_errno == 0 && !bytes.empty()) {
      const ssize_t n = ::write(kOut, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) {
        // Standard output left non-blocking by whoever shares it: wait
        // until it takes more.
        pollfd p{kOut, POLLOUT, 0};
        ::poll(&p, 1, -1);
        continue;
      }
      if (n <= 0) {
        output_errno = n < 0 ? errno : EIO;
        return;
      }
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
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
    while (reader->keystrokes() == before && !reader->ended()) {
      follow_resize();
      wait_for_input();  // a signal ends it early
    }
    while (reader->has_key()) reader->take_key();
  }

  const bool input_is_console;
  const bool output_is_console;
  const int screen_out;           // the terminal written without waiting, or standard output
  const ScreenControls controls;  // from the terminal's entry
  // The screen is laid out (text area, notice row), as the terminal's
  // entry allows; otherwise plain lines, with notices on standard error.
  const bool laid_out;
  const bool notice_on_screen;
  Text tail;
  ScreenModel screen;
  std::optional<RawMode> raw;
  std::optional<KeyReader> reader;
  // Shown on row H, control characters made blanks. Notices come from the
  // main flow only (the sound layer says them while it is opened or
  // ticked, never from its device's callback), so the screen needs no lock.
  std::string notice;
  std::vector<std::string> shown;  // every notice the row showed, once each
  std::uint64_t not_kept = 0;      // notices shown past the first kShownKept
  std::optional<CaughtStderr> caught;
  bool notice_is_ours = false;    // the row shows a notice of the program's own
  int output_errno = 0;           // why standard output could not be written
  std::string held;               // what the terminal has not taken yet
  bool screen_set_up = false;     // the first clear_screen has set the text area
  sigset_t window_signal{};       // SIGWINCH alone
  sigset_t mask_while_waiting{};  // the mask found at start, SIGWINCH let through
  bool window_signal_was_blocked = false;
  bool restored = false;
  bool input_ended = false;  // the run ended at the end of redirected input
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
      m.input_ended = true;
      end_of_input();  // the end of the input, or input that cannot be read
    }
  }
  m.follow_resize();
  m.pass_held();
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
    m.follow_resize();
    m.reader->read_ready();
    if (m.reader->has_key() || m.reader->ended()) return;
    if (time.sound_active()) {
      time.step();  // paced by the sound device, one driver tick
      continue;
    }
    m.wait_for_input();
  }
}

void TerminalConsole::clear_screen() {
  Impl& m = *impl_;
  m.follow_resize();
  m.screen.clear();
  // Nothing to blank in a file or pipe, nor on a terminal that cannot.
  if (!m.laid_out) return;
  m.screen_set_up = true;
  screen_entered();
  std::string out = m.controls.scroll_region(1, m.screen.height() - 1);
  out += m.controls.clear();
  if (!m.notice.empty()) out += m.notice_bytes();
  m.out(out);
}

void TerminalConsole::print_line(const Text& text) {
  Impl& m = *impl_;
  m.follow_resize();
  if (!m.laid_out) {
    m.out(m.plain(text) + std::string(kLineEnd));
    return;
  }
  std::string out;
  Impl::append_steps(out, m.screen.print_line(text));
  m.out(out);
}

void TerminalConsole::write_error_report(const Text& line) {
  Impl& m = *impl_;
  m.follow_resize();
  if (!m.laid_out) {
    m.out(std::string(kLineEnd) + m.plain(line) + std::string(kLineEnd));
    return;
  }
  std::string out;
  Impl::append_steps(out, {m.screen.line_end()});
  Impl::append_steps(out, m.screen.print_line(line));
  m.out(out);
}

void TerminalConsole::hit_any_key() {
  Impl& m = *impl_;
  m.follow_resize();
  const Text prompt = kHitAnyKeyPrompt;
  std::string out;
  if (m.laid_out) {
    Impl::append_steps(out, {m.screen.line_end()});
    Impl::append_steps(out, m.screen.put_text(prompt));
  } else {
    out = std::string(kLineEnd) + m.plain(prompt);
  }
  m.out(out);
  sleep_until_ns(monotonic_ns() + kHitAnyKeyPauseNs);
  if (m.reader) {
    // Keys typed before the prompt could be read do not count.
    m.reader->read_ready();
    m.reader->discard();
    tcflush(kIn, TCIFLUSH);
  }
  m.wait_keystroke();
  std::string after;
  if (m.laid_out) {
    Impl::append_steps(after, {m.screen.line_end()});
  } else {
    after = kLineEnd;
  }
  m.out(after);
}

void TerminalConsole::lock_shots_used_up() {
  // SIGHUP from a closed window, or SIGTERM from pkill, ends the run
  // cleanly. -t names this terminal only, so no other run is touched.
  const char* path = ::ttyname(kIn);
  std::string_view tty = path ? path : "";
  if (tty.rfind("/dev/", 0) == 0) tty.remove_prefix(5);
  const std::string elsewhere = tty.empty() ? "kill " + std::to_string(::getpid())
                                            : "pkill -x -t " + std::string(tty) + " zingbat";
  host_notice(
      notice_line("Lock shots used up", "", "Close the window, or elsewhere: " + elsewhere));
}

void TerminalConsole::host_notice(const std::string& line) {
  Impl& m = *impl_;
  if (!m.notice_on_screen) {
    say_on_standard_error(line);
    return;
  }
  m.follow_resize();
  m.show_notice(line);
  m.notice_is_ours = true;
}

int TerminalConsole::finish_output(int status) {
  const int e = impl_->output_errno;
  if (e == 0) return status;
  // A closed reader (EPIPE, with SIGPIPE ignored) needs no word: nobody
  // waits for the output.
  if (e != EPIPE)
    say_on_standard_error(std::string("cannot write to standard output: ") + std::strerror(e));
  return status == 0 ? 1 : status;
}

std::vector<std::string> TerminalConsole::notices_shown() const {
  std::vector<std::string> lines = impl_->shown;
  if (impl_->not_kept > 0)
    lines.push_back("and " + std::to_string(impl_->not_kept) + " other notices, not kept");
  return lines;
}

bool TerminalConsole::input_ended() const { return impl_->input_ended; }

void TerminalConsole::say_on_standard_error(const std::string& line) {
  // Named, as programs' lines there are: others may share standard error.
  const std::string named = "zingbat: " + line + "\n";
  Impl& m = *impl_;
  // During the run, to the screen's own terminal: in order with the
  // screen's output, and never waiting for a terminal that holds it.
  if (!m.restored && m.output_is_console && same_terminal(kOut, kErr)) return m.out(named);
  write_all(kErr, named);
}

void TerminalConsole::set_input_waiter(KeyWaiter waiter) {
  if (impl_->reader) impl_->reader->set_waiter(std::move(waiter));
}

void TerminalConsole::restore() {
  Impl& m = *impl_;
  if (m.restored) return;
  // A size change not yet followed is followed now, so that the scroll
  // region given back is the whole screen as it is.
  m.follow_resize();
  m.restored = true;
  m.pass_held_waiting();
  if (m.caught) {
    m.caught->give_back();
    for (const std::string& line : m.caught->take_lines())
      m.remember_shown(notice_line(kLibraryWrote, line, ""));
  }
  if (m.raw) m.raw->restore();
  put_terminal_back();  // the scroll region, where the run set it
  remove_terminal_signal_handlers();
  // Unblocked again as found; one still pending meets its old disposition.
  if (m.laid_out && !m.window_signal_was_blocked) {
    pthread_sigmask(SIG_UNBLOCK, &m.window_signal, nullptr);
  }
}

}  // namespace zb
