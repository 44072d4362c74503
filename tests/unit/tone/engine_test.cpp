// The tone output in virtual time: `tone`, the queue operations, the ring
// and the speaker driver, checked through the trace and the two counters.
#include "tone/engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "console/errors.h"
#include "console/trace.h"

namespace zb {
namespace {

// The run's end, if `f` ended it.
std::optional<ProgramEnd> end_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const ProgramEnd& end) {
    return end;
  }
  return std::nullopt;
}

struct Rig {
  StringTrace trace;
  ToneEngine engine{nullptr, &trace};

  Rig() { engine.reserve_queue(); }
  void steps(int n) {
    for (int i = 0; i < n; ++i) engine.step();
  }
  // The first trace line, e.g. "1 take tone 33 2711".
  std::string first_line() const { return trace.text().substr(0, trace.text().find('\n')); }
};

TEST(Tone, OneClockTickAt440IsOneEntryOf33DriverTicks) {
  Rig r;
  r.engine.tone(440, 1.0f);
  EXPECT_EQ(r.engine.now(), 0u);  // queueing takes no time
  EXPECT_EQ(r.engine.queue().entries(), 1);
  EXPECT_EQ(r.engine.queue().pending_tones(), 1);
  EXPECT_TRUE(r.engine.driver().active());
  r.engine.drain();
  // Taken at the first tick, sounding ticks 1..33, silent from tick 34.
  EXPECT_EQ(r.trace.text(), "1 take tone 33 2711\n34 stop\n");
}

TEST(Tone, DurationBecomesDriverTicks) {
  struct Case {
    float duration;
    int ticks;  // 0: nothing queued
  };
  const Case cases[] = {
      {0.02f, 0},        {0.03f, 1},       {0.05f, 1},        {0.1f, 3},      {0.33f, 10},
      {0.8f, 27},        {1.0f, 33},       {2.0f, 66},        {10.0f, 330},   {1985.8f, 65532},
      {1985.89f, 65535}, {3000.0f, 65535}, {65535.4f, 65535}, {0x1p-133f, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.duration);
    Rig r;
    r.engine.tone(440, c.duration);
    if (c.ticks == 0) {
      EXPECT_TRUE(r.engine.queue().empty());
      EXPECT_FALSE(r.engine.driver().active());
      continue;
    }
    r.engine.step();
    EXPECT_EQ(r.first_line(), "1 take tone " + std::to_string(c.ticks) + " 2711");
    EXPECT_EQ(r.engine.driver().remaining(), c.ticks);
  }
}

TEST(Tone, FrequencyBecomesPitchDivisor) {
  const std::pair<std::int16_t, int> cases[] = {
      {37, 32248}, {440, 2711}, {1000, 1193}, {2000, 596}, {7400, 161},
      {15000, 79}, {19560, 61}, {27812, 42},  {32767, 36}, {0, 18},
  };
  for (const auto& [hz, divisor] : cases) {
    SCOPED_TRACE(hz);
    Rig r;
    r.engine.tone(hz, 1.0f);
    r.engine.step();
    EXPECT_EQ(r.first_line(), "1 take tone 33 " + std::to_string(divisor));
  }
}

TEST(Tone, BadDurationFailsBeforeAnyWait) {
  const float cases[] = {-0.5f,
                         -0.0f,
                         -0x1p-149f,
                         65535.5f,
                         70000.0f,
                         std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(),
                         std::numeric_limits<float>::quiet_NaN()};
  for (float d : cases) {
    SCOPED_TRACE(d);
    Rig r;
    r.engine.tone(440, 10.0f);
    r.steps(5);  // a tone is sounding: a wait would take time
    const auto end = end_of([&] { r.engine.tone(440, d); });
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->why, ProgramEnd::Why::Error);
    EXPECT_EQ(end->code, kIllegalFunctionCall);
    EXPECT_EQ(r.engine.now(), 5u);
    EXPECT_TRUE(r.engine.driver().active());  // nothing stopped either
  }
}

TEST(Tone, BadFrequencyFailsAfterTheWait) {
  for (std::int16_t hz : {36, 1, -1, -32768}) {
    SCOPED_TRACE(hz);
    Rig r;
    r.engine.tone(440, 10.0f);  // 330 ticks from tick 1
    r.steps(1);                 // sounding now, so the next call has to wait
    const auto end = end_of([&] { r.engine.tone(hz, 1.0f); });
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->code, kIllegalFunctionCall);
    // It waited like any tone: until the one before had one tick left.
    EXPECT_EQ(r.engine.now(), 330u);
    EXPECT_EQ(r.engine.driver().remaining(), 1);
    EXPECT_TRUE(r.engine.queue().empty());
  }
}

TEST(Tone, BadFrequencyWithoutLengthRaisesNothing) {
  struct Case {
    std::int16_t hz;
    float duration;
    bool stops;  // a zero duration stops everything
  };
  const Case cases[] = {{5, 0.02f, false}, {-1, 0.01f, false}, {36, 0.02f, false},
                        {5, 0.0f, true},   {-1, 0.0f, true},   {440, 0.0f, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hz);
    Rig r;
    r.engine.tone(440, 10.0f);
    r.engine.tone(440, 10.0f);
    r.steps(3);
    EXPECT_FALSE(end_of([&] { r.engine.tone(c.hz, c.duration); }).has_value());
    EXPECT_EQ(r.engine.now(), 3u);  // no wait either way
    EXPECT_EQ(r.engine.driver().active(), !c.stops);
    EXPECT_EQ(r.engine.queue().pending_tones(), c.stops ? 0 : 1);
  }
}

TEST(Tone, ZeroDurationStopsAtOnce) {
  // +0 and anything below 2^-133 count as zero; 2^-133 itself is a length
  // of no tone units, which does nothing.
  const std::pair<float, bool> cases[] = {{0.0f, true},
                                          {0x1p-149f, true},
                                          {0x1p-134f, true},
                                          {std::nextafter(0x1p-133f, 0.0f), true},
                                          {0x1p-133f, false}};
  for (const auto& [d, stops] : cases) {
    SCOPED_TRACE(d);
    Rig r;
    r.engine.tone(440, 10.0f);
    r.engine.tone(440, 10.0f);
    r.steps(7);
    r.engine.tone(440, d);
    const std::string expected =
        stops ? "1 take tone 330 2711\n7 stop\n" : "1 take tone 330 2711\n";
    EXPECT_EQ(r.trace.text(), expected);
    EXPECT_EQ(r.engine.queue().empty(), stops);
    EXPECT_EQ(r.engine.driver().remaining(), stops ? 0 : 324);
  }
}

TEST(Tone, ZeroDurationOnAnIdleDriverWritesNothing) {
  Rig r;
  r.engine.tone(440, 0.0f);
  r.engine.stop_tones();
  EXPECT_EQ(r.trace.text(), "");
}

TEST(Tone, SecondToneJoinsTheFirstWithoutAGap) {
  Rig r;
  r.engine.tone(440, 10.0f);
  r.steps(1);
  r.engine.tone(880, 10.0f);
  EXPECT_EQ(r.engine.now(), 330u);  // the first has one tick left
  EXPECT_EQ(r.engine.driver().remaining(), 1);
  r.engine.drain();
  EXPECT_EQ(r.trace.text(), "1 take tone 330 2711\n331 take tone 330 1355\n661 stop\n");
}

TEST(Tone, TwoCallsBeforeTheFirstTickThenTheThirdWaits) {
  Rig r;
  r.engine.tone(440, 1.0f);
  r.engine.tone(1000, 1.0f);  // pending 1, remaining 0: not busy
  EXPECT_EQ(r.engine.now(), 0u);
  EXPECT_EQ(r.engine.queue().pending_tones(), 2);
  r.engine.tone(2000, 1.0f);
  // Until the first is sounding with one tick left and the second is the
  // only one pending.
  EXPECT_EQ(r.engine.now(), 33u);
  EXPECT_EQ(r.engine.driver().remaining(), 1);
  EXPECT_EQ(r.engine.queue().pending_tones(), 2);  // the second and the third
  r.engine.drain();
  EXPECT_EQ(r.trace.text(),
            "1 take tone 33 2711\n34 take tone 33 1193\n67 take tone 33 596\n100 stop\n");
}

TEST(Tone, SilentToneCountsAsPending) {
  Rig r;
  r.engine.tone(0, 0.1f);  // 3 ticks of silence
  r.engine.tone(0, 0.1f);
  r.engine.tone(440, 0.1f);  // waits for the silences like for any tone
  EXPECT_EQ(r.engine.now(), 3u);
  r.engine.drain();
  EXPECT_EQ(r.trace.text(), "1 take tone 3 18\n4 take tone 3 18\n7 take tone 3 2711\n10 stop\n");
}

TEST(ToneBusy, IsTheTwoCountersOredAgainstTwo) {
  // Pending tones 0..3 against remaining ticks 0..3.
  for (int pending = 0; pending <= 3; ++pending) {
    for (int remaining = 0; remaining <= 3; ++remaining) {
      SCOPED_TRACE(std::to_string(pending) + " pending, " + std::to_string(remaining) + " left");
      Rig r;
      if (remaining > 0) {
        // One tone entry of `remaining + 1` ticks, taken, then stepped
        // down to `remaining`.
        ASSERT_EQ(r.engine.enqueue_tone(440, 2), EnqueueResult::Queued);  // 3 ticks
        r.engine.start_driver();
        r.steps(1 + (3 - remaining));
        ASSERT_EQ(r.engine.driver().remaining(), remaining);
      }
      for (int i = 0; i < pending; ++i) r.engine.enqueue_tone(440, 2);
      EXPECT_EQ(r.engine.tone_busy(), pending >= 2 || remaining >= 2);
    }
  }
}

TEST(ToneBusy, GapsDoNotCountAsPending) {
  Rig r;
  ASSERT_EQ(r.engine.enqueue_tone(440, 22), EnqueueResult::Queued);  // 33 ticks
  for (int i = 0; i < 20; ++i) ASSERT_EQ(r.engine.enqueue_gap(4), EnqueueResult::Queued);
  r.engine.start_driver();
  r.steps(33);
  EXPECT_EQ(r.engine.driver().remaining(), 1);
  EXPECT_EQ(r.engine.queue().pending_tones(), 0);
  EXPECT_EQ(r.engine.queue().entries(), 20);
  EXPECT_FALSE(r.engine.tone_busy());
  // A gap that sounds keeps the wait going through its remaining ticks.
  r.steps(1);
  EXPECT_EQ(r.first_line(), "1 take tone 33 2711");
  EXPECT_EQ(r.engine.driver().remaining(), 6);  // 4 units
  EXPECT_TRUE(r.engine.tone_busy());
}

TEST(Enqueue, ResultsAndLengths) {
  Rig r;
  EXPECT_EQ(r.engine.enqueue_tone(36, 10), EnqueueResult::BadFrequency);
  EXPECT_EQ(r.engine.enqueue_tone(-5, 10), EnqueueResult::BadFrequency);
  EXPECT_TRUE(r.engine.queue().empty());                           // nothing changes on a refusal
  EXPECT_EQ(r.engine.enqueue_tone(37, 1), EnqueueResult::Queued);  // 1 tick
  EXPECT_EQ(r.engine.enqueue_gap(7), EnqueueResult::Queued);       // 10 ticks
  EXPECT_EQ(r.engine.enqueue_tone(0, 43690), EnqueueResult::Queued);      // 65535
  EXPECT_EQ(r.engine.enqueue_tone(32767, 65535), EnqueueResult::Queued);  // capped
  EXPECT_EQ(r.engine.queue().pending_tones(), 3);
  r.engine.start_driver();
  r.steps(12);
  EXPECT_EQ(r.trace.text(), "1 take tone 1 32248\n2 take gap 10 18\n12 take tone 65535 18\n");
  r.steps(65535);
  EXPECT_EQ(r.trace.text().substr(r.trace.text().rfind('\n', r.trace.text().size() - 2) + 1),
            "65547 take tone 65535 36\n");
}

TEST(Enqueue, FullComesBeforeTheFrequencyTest) {
  Rig r;
  for (int i = 0; i < 38; ++i) ASSERT_EQ(r.engine.enqueue_gap(1), EnqueueResult::Queued);
  EXPECT_EQ(r.engine.queue().bytes(), 190);
  EXPECT_EQ(r.engine.enqueue_tone(36, 1), EnqueueResult::Full);
  EXPECT_EQ(r.engine.enqueue_tone(440, 1), EnqueueResult::Full);
  EXPECT_EQ(r.engine.enqueue_gap(1), EnqueueResult::Full);
  EXPECT_EQ(r.engine.queue().bytes(), 190);
}

TEST(Background, FillsTheQueueThenSpinsUntilTheDriverTakesOne) {
  Rig r;
  r.engine.set_playback_mode(PlaybackMode::Background);
  for (int i = 0; i < 38; ++i) r.engine.tone(440, 1.0f);
  EXPECT_EQ(r.engine.now(), 0u);
  EXPECT_EQ(r.engine.queue().entries(), 38);
  EXPECT_TRUE(r.engine.queue().full());
  r.engine.tone(1000, 1.0f);
  EXPECT_EQ(r.engine.now(), 1u);  // one step: the driver took the first
  EXPECT_EQ(r.engine.queue().entries(), 38);
  EXPECT_EQ(r.engine.queue().pending_tones(), 38);
  EXPECT_EQ(r.trace.text(), "1 take tone 33 2711\n");
  r.engine.tone(1000, 1.0f);  // the next waits for the next take
  EXPECT_EQ(r.engine.now(), 34u);
}

TEST(Background, FullQueueThenBadFrequencyFailsOnceThereIsRoom) {
  Rig r;
  r.engine.set_playback_mode(PlaybackMode::Background);
  for (int i = 0; i < 38; ++i) r.engine.tone(440, 1.0f);
  const auto end = end_of([&] { r.engine.tone(36, 1.0f); });
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->code, kIllegalFunctionCall);
  EXPECT_EQ(r.engine.now(), 1u);
  EXPECT_EQ(r.engine.queue().entries(), 37);
}

TEST(Driver, RunsDryAtTheTickTheLastEntryEndsAndRestarts) {
  Rig r;
  r.engine.tone(440, 1.0f);
  r.steps(40);
  EXPECT_FALSE(r.engine.driver().active());
  EXPECT_EQ(r.engine.driver().remaining(), 0);
  r.engine.tone(1000, 0.1f);  // starts it again; taken at the next tick
  r.engine.drain();
  EXPECT_EQ(r.trace.text(), "1 take tone 33 2711\n34 stop\n41 take tone 3 1193\n44 stop\n");
}

TEST(Driver, StartedOnAnEmptyQueueStopsAtItsFirstTick) {
  Rig r;
  r.engine.start_driver();
  r.engine.start_driver();  // harmless while it runs
  r.steps(3);
  EXPECT_EQ(r.trace.text(), "1 stop\n");
}

TEST(Driver, StopWrittenOnlyWhenGoingIdle) {
  Rig r;
  r.engine.tone(440, 1.0f);
  r.steps(2);
  r.engine.stop_tones();
  r.engine.stop_tones();
  r.engine.tone_close();
  r.engine.tone_close();
  EXPECT_EQ(r.trace.text(), "1 take tone 33 2711\n2 stop\n");
}

TEST(Driver, CloseCutsOffQueuedAndSoundingTones) {
  Rig r;
  r.engine.tone(440, 1.0f);
  r.engine.tone(440, 1.0f);
  r.steps(5);
  r.engine.tone_close();
  EXPECT_FALSE(r.engine.driver().active());
  EXPECT_EQ(r.engine.driver().remaining(), 0);
  EXPECT_EQ(r.trace.text(), "1 take tone 33 2711\n5 stop\n");
}

TEST(Driver, TickLimitEndsTheRunAfterThatStep) {
  Rig r;
  r.engine.set_tick_limit(5);
  r.engine.tone(440, 1.0f);
  const auto end = end_of([&] { r.engine.drain(); });
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->why, ProgramEnd::Why::Normal);
  EXPECT_EQ(r.engine.now(), 5u);
  EXPECT_TRUE(r.engine.driver().active());  // tone_close is the end hooks' work
}

// What the sound layer is told, step by step: the WAV file and the device
// are built from exactly this.
class RecordingSink final : public SpeakerSink {
 public:
  void speaker_tick(std::uint16_t divisor) override { log += std::to_string(divisor) + " "; }
  void speaker_idle() override { log += "idle "; }
  void close() override { log += "close "; }
  std::string log;
};

TEST(Sink, EveryStepIsOneTickOfTheSoundingDivisor) {
  RecordingSink sink;
  ToneEngine engine(&sink, nullptr);
  engine.reserve_queue();
  engine.step();           // idle: silence
  engine.tone(440, 0.1f);  // 3 ticks
  engine.tone(0, 0.1f);    // 3 ticks of silence
  engine.enqueue_gap(1);   // 1 tick of silence
  engine.drain();          // then the stop tick, silent
  engine.step();
  engine.tone(1000, 0.05f);  // 1 tick, cut off by the close
  engine.step();
  engine.tone_close();
  engine.tone_close();
  EXPECT_EQ(sink.log, "0 2711 2711 2711 0 0 0 0 0 idle 0 1193 idle close ");
}

// The generator is set at every take (a divisor taken again is set
// again, as the PC's timer was reloaded) and at a stop at a tick, never
// between: a stop between ticks (the end, a zero-length tone) is
// speaker_idle alone. Each comes before its tick, so the trace's take and
// stop lines are exactly these.
class SettingsSink final : public SpeakerSink {
 public:
  void speaker_sets(std::uint16_t divisor, bool stops) override {
    log += (stops ? "stop " : "set " + std::to_string(divisor) + " ");
    set_before_tick = true;
  }
  void speaker_tick(std::uint16_t) override {
    if (!set_before_tick) log += ". ";
    set_before_tick = false;
  }
  void speaker_idle() override { log += "idle "; }
  void close() override {}
  std::string log;
  bool set_before_tick = false;
};

TEST(Sink, TheGeneratorIsSetAtEveryTakeAndAtTheStopTick) {
  SettingsSink sink;
  ToneEngine engine(&sink, nullptr);
  engine.reserve_queue();
  engine.tone(440, 0.1f);   // 3 ticks
  engine.tone(440, 0.05f);  // 1 tick, the same divisor
  engine.tone(0, 0.05f);    // silence
  engine.enqueue_gap(1);
  engine.drain();
  engine.tone(1000, 0.1f);
  engine.step();
  engine.tone(1000, 0.0f);  // stop_tones
  engine.tone(880, 0.1f);
  engine.step();
  engine.tone_close();
  EXPECT_EQ(sink.log, "set 2711 . . set 2711 set 0 set 0 stop idle set 1193 idle set 1355 idle ");
}

TEST(SpeakerDriverTest, TakeAndStopRules) {
  ToneQueue queue;
  SpeakerDriver driver;
  queue.push(ToneEntry{EntryKind::Tone, 2, 1000});
  queue.push(ToneEntry{EntryKind::Gap, 1, kSilentDivisor});
  driver.start();
  struct Row {
    bool took;
    EntryKind kind;
    bool stopped;
    int remaining;
    int pending;
    int sounding;
  };
  const Row rows[] = {
      {true, EntryKind::Tone, false, 2, 0, 1000},
      {false, EntryKind::Gap, false, 1, 0, 1000},
      {true, EntryKind::Gap, false, 1, 0, 0},
      {false, EntryKind::Gap, true, 0, 0, 0},
  };
  for (const Row& row : rows) {
    const DriverTick t = driver.tick(queue);
    EXPECT_EQ(t.took, row.took);
    if (row.took) {
      EXPECT_EQ(t.entry.kind, row.kind);
    }
    EXPECT_EQ(t.stopped, row.stopped);
    EXPECT_EQ(driver.remaining(), row.remaining);
    EXPECT_EQ(queue.pending_tones(), row.pending);
    EXPECT_EQ(driver.sounding_divisor(), row.sounding);
  }
  EXPECT_FALSE(driver.active());
}

// 192 bytes do not hold a whole number of 5-byte entries, so entries come
// to straddle the end of the ring; every field must come back whole.
TEST(ToneQueueTest, EntriesStraddleTheEndOfTheRing) {
  ToneQueue queue;
  std::vector<ToneEntry> expected;
  std::size_t next_out = 0;
  int straddled = 0;
  auto entry = [](int i) {
    return ToneEntry{i % 3 == 0 ? EntryKind::Gap : EntryKind::Tone,
                     static_cast<std::uint16_t>(0x0100 * (i % 250) + 0xFF - i % 256),
                     static_cast<std::uint16_t>(0xFF00 - 0x0101 * (i % 200))};
  };
  for (int i = 0; i < 500; ++i) {
    // Keep the ring between nearly full and half full, so the write
    // position sweeps through every offset of the ring.
    while (queue.full() || (i % 40 == 39 && queue.entries() > 19)) {
      const ToneEntry got = queue.pop();
      const ToneEntry& want = expected[next_out++];
      ASSERT_EQ(got.kind, want.kind);
      ASSERT_EQ(got.ticks, want.ticks);
      ASSERT_EQ(got.divisor, want.divisor);
    }
    const int write_at = (i * ToneQueue::kEntryBytes) % ToneQueue::kRingBytes;
    if (write_at + ToneQueue::kEntryBytes > ToneQueue::kRingBytes) ++straddled;
    queue.push(entry(i));
    expected.push_back(entry(i));
    int tones = 0;
    for (std::size_t k = next_out; k < expected.size(); ++k)
      tones += expected[k].kind == EntryKind::Tone;
    ASSERT_EQ(queue.pending_tones(), tones);
    ASSERT_EQ(queue.bytes(), static_cast<int>(expected.size() - next_out) * 5);
  }
  EXPECT_GT(straddled, 10);
}

TEST(ToneQueueTest, FullAbove187Bytes) {
  ToneQueue queue;
  for (int i = 0; i < 37; ++i) queue.push(ToneEntry{EntryKind::Tone, 1, 2711});
  EXPECT_EQ(queue.bytes(), 185);
  EXPECT_FALSE(queue.full());
  queue.push(ToneEntry{EntryKind::Tone, 1, 2711});
  EXPECT_EQ(queue.bytes(), 190);
  EXPECT_TRUE(queue.full());
  EXPECT_EQ(queue.pending_tones(), 38);
  queue.pop();
  EXPECT_FALSE(queue.full());
  queue.clear();
  EXPECT_TRUE(queue.empty());
  EXPECT_EQ(queue.pending_tones(), 0);
}

}  // namespace
}  // namespace zb
