// The console's small pieces: command tail, texts, the error report, the
// program end, text references and the in-memory console.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/errors.h"
#include "console/memory_console.h"
#include "console/numbers/variables.h"
#include "console/program_end.h"
#include "console/text.h"
#include "console/trace.h"
#include "support/run_error.h"

namespace zb {
namespace {

using namespace std::string_literals;

using test::error_of;

// --- Command tail --------------------------------------------------------

TEST(CommandTail, Normalisation) {
  // The case pairs hold the host's tail and the expected result. Leading blanks go, but a tab
  // stops the skipping, so " \t pounce" keeps its tab and the blank after it. Trailing blanks
  // stay. A carriage return or a NUL ends the text and a line feed does not. The s suffix keeps
  // the bytes after the NUL in the literal; without it the case would hold just "ab".
  const std::pair<Text, Text> cases[] = {
      {"  pounce", "POUNCE"},
      {"pounce  ", "POUNCE  "},
      {"pounce ", "POUNCE "},
      {"\tpounce", "\tPOUNCE"},
      {" \t pounce", "\t POUNCE"},
      {"", ""},
      {"   ", ""},
      {"2", "2"},
      {" loud lock", "LOUD LOCK"},
      {"LoudLock", "LOUDLOCK"},
      {"abc\rdef", "ABC"},
      {"\r", ""},
      {"ab\0cd"s, "AB"},
      {"a\nb", "A\nB"},
      // only a..z change: the neighbours ` and {, digits, bytes from 128 up
      {"`az{09@", "`AZ{09@"},
      {"\xe4\x84\xe9x\xff", "\xe4\x84\xe9X\xff"},
  };
  for (const auto& [host, tail] : cases) {
    EXPECT_EQ(normalise_command_tail(host), tail) << "host tail \"" << host << "\"";
  }
  // A trailing blank makes a different word, because texts are compared exactly.
  EXPECT_NE(normalise_command_tail("pounce "), "POUNCE");
}

// The first argument, the program's name, gives nothing to the tail, and letter case is left alone
// at this stage. Blanks inside an argument are not marked, so "a b" with "c" gives the same tail
// as three separate arguments.
TEST(CommandTail, ArgumentsJoinedBySingleBlanks) {
  const std::pair<std::vector<const char*>, Text> cases[] = {
      {{"zingbat"}, ""},
      {{"zingbat", "2"}, "2"},
      {{"zingbat", "loud", "lock"}, "loud lock"},
      {{"zingbat", "", " x"}, "  x"},  // an empty argument still gives its blank
      {{"zingbat", "a b", "c"}, "a b c"},
  };
  for (const auto& [args, tail] : cases) {
    EXPECT_EQ(host_tail_of_arguments(static_cast<int>(args.size()), args.data()), tail) << tail;
  }
}

// Reading the tail does not use it up, and normalisation is applied on both calls.
TEST(CommandTail, ReadFromTheConsoleOnEveryCall) {
  MemoryConsole console("  loudlock", {}, nullptr);
  EXPECT_EQ(command_tail(console), "LOUDLOCK");
  EXPECT_EQ(command_tail(console), "LOUDLOCK");
}

// --- Texts ---------------------------------------------------------------

TEST(Texts, ConcatenationUpTo32767Characters) {
  // The limit is on the sum of the lengths: 32766 + 1 = 32767 passes, 32767 + 1 = 32768 raises. An
  // error of 0 stands for no error.
  struct Case {
    std::size_t left, right;
    int error;
  };
  const Case cases[] = {
      {0, 0, 0},
      {32767, 0, 0},
      {0, 32767, 0},
      {32766, 1, 0},
      {32767, 1, kIllegalFunctionCall},
      {1, 32767, kIllegalFunctionCall},
      {20000, 20000, kIllegalFunctionCall},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.left) + " + " + std::to_string(c.right));
    Text result;
    // When concat raises, the assignment does not happen and result stays empty, so the text is
    // compared just for the cases that expect no error.
    EXPECT_EQ(error_of([&] { result = concat(Text(c.left, 'a'), Text(c.right, 'b')); }), c.error);
    if (c.error == 0) {
      EXPECT_EQ(result, Text(c.left, 'a') + Text(c.right, 'b'));
    }
  }
  // Control bytes pass through unchanged. The right-hand text has the shape of a text reference:
  // the type byte 3, then an id with its low byte first, here 0x0201.
  EXPECT_EQ(concat("X", "\x03\x01\x02"), "X\x03\x01\x02");
}

TEST(Texts, CharTextOfCodes0To255) {
  EXPECT_EQ(char_text(63), "?");
  EXPECT_EQ(char_text(0), "\0"s);
  EXPECT_EQ(char_text(255), "\xff");
  // Codes out of range raise instead of wrapping: cut to a byte, 256 would pass for 0 and -1 for
  // 255.
  for (int code : {-1, 256, 1000, -32768}) {
    EXPECT_EQ(error_of([&] { char_text(code); }), kIllegalFunctionCall) << code;
  }
}

TEST(Texts, EqualityIsExact) {
  EXPECT_NE(Text("pounce"), Text("POUNCE"));
  EXPECT_NE(Text(""), Text(" "));
  // A text holding one NUL has length 1, so it differs from the empty text.
  EXPECT_NE(Text(""), "\0"s);
  EXPECT_EQ(Text(""), Text());
}

// --- Error report --------------------------------------------------------

TEST(ErrorReport, LineForEveryCode) {
  const CallSite site{0x1234, 0x0041};
  // Codes without a text of their own, 0 and negative ones included, share the "Unprintable error"
  // line. The two blanks after the module name belong to the expected text.
  const std::pair<int, const char*> cases[] = {
      {5, "Illegal function call in module ZINGBAT  at address 1234:0041"},
      {6, "Overflow in module ZINGBAT  at address 1234:0041"},
      {7, "Out of memory in module ZINGBAT  at address 1234:0041"},
      {11, "Division by zero in module ZINGBAT  at address 1234:0041"},
      {13, "Type mismatch in module ZINGBAT  at address 1234:0041"},
      {0, "Unprintable error in module ZINGBAT  at address 1234:0041"},
      {1, "Unprintable error in module ZINGBAT  at address 1234:0041"},
      {52, "Unprintable error in module ZINGBAT  at address 1234:0041"},
      {-6, "Unprintable error in module ZINGBAT  at address 1234:0041"},
  };
  for (const auto& [code, line] : cases) EXPECT_EQ(error_report_line(code, site), line) << code;
  // Both halves of the address are four upper-case hexadecimal digits, filled with zeros on the
  // left: 0xEF gives 00EF.
  EXPECT_EQ(error_report_line(6, CallSite{0xABCD, 0x00EF}),
            "Overflow in module ZINGBAT  at address ABCD:00EF");
  EXPECT_EQ(error_report_line(6, CallSite{0, 0}),
            "Overflow in module ZINGBAT  at address 0000:0000");
}

TEST(ErrorReport, CallSiteNamesTheFailingLine) {
  // This line and the next must stay adjacent, since the check below expects b's line to be a's
  // plus 1.
  const auto a = std::source_location::current();
  const auto b = std::source_location::current();
  EXPECT_EQ(call_site_of(a).line, a.line());
  EXPECT_EQ(call_site_of(b).line, a.line() + 1);
  EXPECT_EQ(call_site_of(a).file, call_site_of(b).file);

  // Set inside the try block just before the raise, and declared out here so that the handler can
  // still read it.
  unsigned raise_line = 0;
  try {
    // clang-format off
    raise_line = __LINE__; raise_error(kOverflow);  // one line: the site is this line
    // clang-format on
    FAIL() << "raise_error returned";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.why, ProgramEnd::Why::Error);
    EXPECT_EQ(end.code, kOverflow);
    EXPECT_EQ(end.site.line, raise_line);
    EXPECT_EQ(end.site.file, call_site_of(a).file);
    // The address depends on where this test stands in its file, so the digits are matched by
    // shape. regex_match needs the whole line to fit, not just a part of it.
    const std::regex shape("Overflow in module ZINGBAT  at address [0-9A-F]{4}:[0-9A-F]{4}");
    EXPECT_TRUE(std::regex_match(error_report_line(end.code, end.site), shape));
  }
}

// --- Text references -----------------------------------------------------

TEST(Variables, TextReferenceLeadsBackToTheVariable) {
  Variables vars;
  const std::uint16_t count = vars.add_number(kTypeInteger, 3);
  const std::uint16_t tune = vars.add_text("CDE");
  const std::uint16_t empty = vars.add_text();
  const std::uint16_t real = vars.add_number(kTypeSingle, 2.5);

  // Id 0 is kept for "no variable", so none of the four may get it.
  for (std::uint16_t id : {count, tune, empty, real}) EXPECT_NE(id, 0);
  const Text ref = text_reference(tune);
  ASSERT_EQ(ref.size(), 3u);
  EXPECT_EQ(ref[0], '\x03');
  // The bytes go through unsigned char because plain char may be signed: a byte of 0x80 or more
  // would turn negative and set the high bits of the result. The low byte comes first, so 0x34 and
  // 0x12 make 0x1234.
  const auto back = static_cast<std::uint16_t>(static_cast<unsigned char>(ref[1]) |
                                               static_cast<unsigned char>(ref[2]) << 8);
  // This has to be an ASSERT, as the next line dereferences the pointer.
  ASSERT_NE(vars.find_text(back), nullptr);
  EXPECT_EQ(*vars.find_text(back), "CDE");
  EXPECT_EQ(text_reference(0x1234), "\x03\x34\x12");

  vars.text(tune) = "EDC";  // the reference names the variable, not the value
  EXPECT_EQ(*vars.find_text(back), "EDC");
  // A text variable added without a value is found and empty, which is not the same as the null
  // pointer for an id that is no text.
  EXPECT_EQ(*vars.find_text(empty), "");

  EXPECT_EQ(vars.type_of(tune), kTypeText);
  EXPECT_EQ(vars.type_of(count), kTypeInteger);
  EXPECT_EQ(vars.type_of(real), kTypeSingle);
  EXPECT_EQ(vars.find_text(count), nullptr);
  EXPECT_EQ(vars.find_number(count, kTypeInteger), 3.0);
  EXPECT_EQ(vars.find_number(real, kTypeSingle), 2.5);
  // A lookup must name the stored type exactly: a single asked for as a double gives nothing, not
  // a converted value.
  EXPECT_EQ(vars.find_number(real, kTypeDouble), std::nullopt);
  EXPECT_EQ(vars.find_number(tune, kTypeText), std::nullopt);

  // ids that name nothing
  for (std::uint16_t id : {std::uint16_t{0}, static_cast<std::uint16_t>(real + 1),
                           std::uint16_t{0xFFFF}, static_cast<std::uint16_t>(count - 1)}) {
    // Type 0 means that the id names no variable. The ids tried are 0, the highest possible, and
    // the neighbours of the first and last ones added, which counts on ids being handed out in
    // sequence.
    EXPECT_EQ(vars.type_of(id), 0) << id;
    EXPECT_EQ(vars.find_text(id), nullptr) << id;
    EXPECT_EQ(vars.find_number(id, kTypeInteger), std::nullopt) << id;
  }
}

// --- Program end ---------------------------------------------------------

TEST(EndHooks, RunOnceInTheOrderRegistered) {
  std::vector<int> ran;
  EndHooks hooks;
  // The hook copies i, because the loop variable is gone by the time the hooks run; ran is taken
  // by reference and outlives them.
  for (int i = 1; i <= 3; ++i) hooks.register_end_hook([&ran, i] { ran.push_back(i); });
  hooks.run_all();
  // The second call must add nothing, otherwise ran would hold six numbers.
  hooks.run_all();
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
}

// A console whose kinds the test chooses; it logs what the program end does.
class LoggingConsole final : public Console {
 public:
  // The log is kept by reference, so the caller's vector must outlive the console.
  LoggingConsole(bool input_console, bool output_console, std::vector<std::string>& log)
      : in_(input_console), out_(output_console), log_(log) {}
  bool input_is_console() const override { return in_; }
  bool output_is_console() const override { return out_; }
  Text host_command_tail() const override { return {}; }
  KeyText poll_key() override { return {}; }
  void wait_for_key(TimePasser&) override {}
  void clear_screen() override { log_.push_back("clear"); }
  void print_line(const Text& text) override { log_.push_back("print " + text); }
  // The prefix differs from that of print_line, so the log shows which of the two calls was made.
  void write_error_report(const Text& line) override { log_.push_back("report " + line); }
  void hit_any_key() override { log_.push_back("key wait"); }

 private:
  bool in_, out_;
  std::vector<std::string>& log_;
};

// Runs `end` and hands back a copy of the ProgramEnd it throws. The parameter is a plain function
// pointer, so a lambda passed here cannot capture. If nothing is thrown, the failure is recorded
// with ADD_FAILURE, since FAIL cannot be used in a function that returns a value, and a default
// ProgramEnd is returned.
ProgramEnd caught(void (*end)()) {
  try {
    end();
  } catch (const ProgramEnd& e) {
    return e;
  }
  ADD_FAILURE() << "no program end";
  return {};
}

TEST(FinishRun, StatusReportHooksAndKeyWait) {
  const ProgramEnd normal = caught(end_program);
  const ProgramEnd input_end = caught(end_of_input);
  const ProgramEnd overflow = caught([] { raise_error(kOverflow); });
  // Built from the caught site, so the expected report follows the raise above when lines move.
  const std::string report = "report " + error_report_line(kOverflow, overflow.site);

  // Each case pairs a program end and the two console kinds with the exit status and the exact
  // order of actions. An error's code becomes the status, its report comes before the hooks, and
  // the key wait comes last, provided that both input and output are a console.
  struct Case {
    const char* name;
    ProgramEnd end;
    bool input_console, output_console;
    int status;
    std::vector<std::string> log;
  };
  // clang-format off
  const Case cases[] = {
      {"normal end at the console", normal, true, true, 0, {"hook 1", "hook 2"}},
      {"end of input", input_end, false, true, 0, {"hook 1", "hook 2"}},
      {"error at the console", overflow, true, true, kOverflow,
       {report, "hook 1", "hook 2", "key wait"}},
      {"error, input redirected", overflow, false, true, kOverflow,
       {report, "hook 1", "hook 2"}},
      {"error, output redirected", overflow, true, false, kOverflow,
       {report, "hook 1", "hook 2"}},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared ahead of the console and the hooks, which both refer to it.
    std::vector<std::string> log;
    LoggingConsole console(c.input_console, c.output_console, log);
    EndHooks hooks;
    hooks.register_end_hook([&log] { log.push_back("hook 1"); });
    hooks.register_end_hook([&log] { log.push_back("hook 2"); });
    EXPECT_EQ(finish_run(c.end, console, hooks), c.status);
    EXPECT_EQ(log, c.log);
  }
}

TEST(FinishRun, MemoryConsoleRecordsTheReportAndNeverWaits) {
  MemoryConsole console("", {}, nullptr);
  EndHooks hooks;
  // 99 is a count this run cannot reach, so a hook that was not called shows up in the last check.
  std::size_t events_when_hook_ran = 99;
  hooks.register_end_hook([&] { events_when_hook_ran = console.events().size(); });
  const ProgramEnd end = caught([] { raise_error(kTypeMismatch); });
  EXPECT_EQ(finish_run(end, console, hooks), kTypeMismatch);
  ASSERT_EQ(console.events().size(), 1u);
  EXPECT_EQ(console.events()[0], "print " + error_report_line(kTypeMismatch, end.site));
  // One event was already there when the hook ran: the report is written before the hooks.
  EXPECT_EQ(events_when_hook_ran, 1u);
}

// --- In-memory console ---------------------------------------------------

// Virtual time: each step is one tick.
class StepTime final : public TimePasser {
 public:
  bool sound_active() const override { return false; }
  void step() override { ++now_; }
  std::uint64_t now() const override { return now_; }

 private:
  std::uint64_t now_ = 0;
};

TEST(MemoryConsole, ScriptedKeysArriveByTick) {
  StepTime time;
  // The script is deliberately out of tick order: "b" at tick 0 comes out before the "a" listed
  // ahead of it. The last key is a two-character text starting with NUL, hence the s suffix.
  MemoryConsole console("", {{5, "a"}, {0, "b"}, {5, "c"}, {9, "\x00\x3b"s}}, nullptr);
  EXPECT_EQ(console.poll_key(), "b");  // no clock attached reads as tick 0
  console.attach_time(&time);
  EXPECT_EQ(console.poll_key(), "");  // "a" is due at tick 5
  // The wait steps the clock from 0 to 5, where "a" falls due, but leaves the key for the next
  // poll to take.
  console.wait_for_key(time);
  EXPECT_EQ(time.now(), 5u);
  console.wait_for_key(time);  // a key is due: no time passes
  EXPECT_EQ(time.now(), 5u);
  EXPECT_EQ(console.poll_key(), "a");  // same tick: scripted order
  EXPECT_EQ(console.poll_key(), "c");
  EXPECT_EQ(console.poll_key(), "");
  EXPECT_EQ(console.keys_left(), 1u);
  // wait_key both waits and takes the key, so the clock goes from 5 to 9 and the script is then
  // empty.
  EXPECT_EQ(wait_key(console, time), "\x00\x3b"s);
  EXPECT_EQ(time.now(), 9u);
  EXPECT_EQ(console.poll_key(), "");
  try {
    // With no key left the wait could not end, so it ends the program as end of input, with code 0
    // and without moving the clock.
    console.wait_for_key(time);
    FAIL() << "wait with no key left returned";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.why, ProgramEnd::Why::EndOfInput);
    EXPECT_EQ(end.code, 0);
  }
  EXPECT_EQ(time.now(), 9u);
}

TEST(MemoryConsole, LateKeysWaitForTheirTick) {
  StepTime time;
  MemoryConsole console("", {{3, "x"}}, nullptr);
  console.attach_time(&time);
  // Polls at ticks 0, 1 and 2 give nothing and tick 3 gives "x". The break matters: another poll
  // at tick 4 would find the script empty while the check still expected "x".
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(console.poll_key(), time.now() >= 3 ? "x" : "") << time.now();
    if (time.now() >= 3) break;
    time.step();
  }
  EXPECT_EQ(console.keys_left(), 0u);
}

TEST(MemoryConsole, ScreenEventsAndTrace) {
  StepTime time;
  StringTrace trace;
  MemoryConsole console("", {}, &trace);
  console.attach_time(&time);
  // Neither side counts as a console, which is why finish_run does not ask this one for a key
  // after an error.
  EXPECT_FALSE(console.input_is_console());
  EXPECT_FALSE(console.output_is_console());
  console.clear_screen();
  time.step();
  time.step();
  console.print_line("Enter ZINGBAT ? for help/info (good stuff!)");
  console.print_line("");
  console.write_error_report("Overflow in module ZINGBAT  at address 1234:0041");
  // Events carry no tick, an empty line still counts as one, and the error report is recorded like
  // a printed line.
  EXPECT_EQ(console.events(), (std::vector<Text>{
                                  "clear",
                                  "print Enter ZINGBAT ? for help/info (good stuff!)",
                                  "print ",
                                  "print Overflow in module ZINGBAT  at address 1234:0041",
                              }));
  // The trace holds the same events, each led by its tick and closed by a line feed; the two steps
  // after the clear put the rest at tick 2.
  EXPECT_EQ(trace.text(), "0 clear\n"
                          "2 print Enter ZINGBAT ? for help/info (good stuff!)\n"
                          "2 print \n"
                          "2 print Overflow in module ZINGBAT  at address 1234:0041\n");
}

}  // namespace
}  // namespace zb
