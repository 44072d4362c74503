#include "host/web/web_sink.h"

#include <algorithm>

#include "host/audio/sound_path.h"
#include "host/web/page_bridge.h"

namespace zb {

namespace {

// One driver tick of wall-clock time: 2048 / 1193180 s.
constexpr double kTickMs = 1000.0 * SquareSynth::kTickPeriods / SquareSynth::kTimerHz;

std::size_t samples_of_ms(int rate, int ms) {
  return static_cast<std::size_t>(rate) * static_cast<std::size_t>(ms) / 1000;
}

}  // namespace

WebSink::WebSink(NoticeFn notice)
    : notice_(std::move(notice)), rate_(page::audio_rate()), synth_(rate_ > 0 ? rate_ : 48000) {
  idle_position_ms_ = page::now_ms();
  if (rate_ == 0) {
    if (notice_) notice_(page::audio_unavailable_notice());
    return;
  }
  bound_ = samples_of_ms(rate_, sound_path::kWebBoundMs);
  low_ = samples_of_ms(rate_, sound_path::kWebLowMs);
  piece_ = samples_of_ms(rate_, sound_path::kWebPieceMs);
  lead_in_ = samples_of_ms(rate_, sound_path::kWebLeadInMs);
}

double WebSink::heard_end_ms() const {
  return page::now_ms() + 1000.0 * static_cast<double>(page::audio_unheard()) / rate_;
}

void WebSink::hand_over(bool all) {
  const std::size_t n = synth_.readable();
  if (n == 0 || (!all && n < piece_)) return;
  page::audio_push(synth_.peek(), n);
  synth_.consume(n);
}

void WebSink::pace_silent() {
  if (idle_position_ms_ + kTickMs / 2 < make_up_until_ms_) {
    idle_position_ms_ += kTickMs;  // a wait's ticks, stepped after it
    return;
  }
  const double now = page::now_ms();
  // Time not stepped (the page was busy, or the program worked) is not
  // made up.
  if (idle_position_ms_ < now) idle_position_ms_ = now;
  idle_position_ms_ += kTickMs;
  const double ahead = idle_position_ms_ - now;
  if (ahead > sound_path::kWebSilentAheadMs)
    page::sleep_ms(ahead - sound_path::kWebSilentAheadMs / 2);
}

void WebSink::pace() {
  if (page::audio_unheard() + synth_.readable() <= bound_) return;
  hand_over(true);
  while (page::audio_unheard() > low_) {
    if (!page::audio_wait_played(sound_path::kWebLostAfterMs)) {
      lose("it played nothing for half a second");
      return;
    }
  }
}

void WebSink::lose(const std::string& why) {
  page::audio_close();
  rate_ = 0;
  idle_position_ms_ = page::now_ms();
  if (notice_) notice_(sound_path::lost_notice(why, sound_path::kPageLostTodo));
}

std::uint64_t WebSink::ticks_behind_clock() {
  const double now = page::now_ms();
  if (closed_ || now <= idle_position_ms_) return 0;
  const auto n = static_cast<std::uint64_t>((now - idle_position_ms_) / kTickMs);
  make_up_until_ms_ = idle_position_ms_ + static_cast<double>(n) * kTickMs;
  return n;
}

void WebSink::silent_wait() {
  // Asked at every such wait: a key typed in the last one may have woken
  // the audio already, without a tone.
  if (closed_ || rate_ == 0) return;
  asleep_ = true;
  page::audio_sleep();
}

bool WebSink::wake() {
  asleep_ = false;
  if (page::audio_wake()) return true;
  lose("it did not start again");
  return false;
}

void WebSink::speaker_tick(std::uint16_t divisor) {
  if (closed_) return;
  if (rate_ == 0) {
    pace_silent();
    return;
  }
  if (idle_) {
    if (divisor == 0 || (asleep_ && !wake())) {
      // Idle, the timeline follows the page's clock and nothing is handed
      // over, so the next tone is heard as soon as it starts.
      pace_silent();
      return;
    }
    idle_ = false;
    // While the last sound still plays out, the idle ticks after it keep
    // their length as silence; once it has played out the tone starts at
    // once.
    const std::size_t unheard = page::audio_unheard();
    const double ahead_ms = idle_position_ms_ - heard_end_ms();
    std::size_t n = 0;
    if (unheard > 0 && ahead_ms > 0) {
      n = std::min(static_cast<std::size_t>(ahead_ms * rate_ / 1000.0), bound_);
    }
    // A worklet that (nearly) ran dry gets a lead-in of silence, so that
    // the tone it starts does not catch up with the program writing it.
    n = std::max(n, lead_in_ > unheard ? lead_in_ - unheard : 0);
    if (n > 0) {
      const std::vector<float> silence(n, 0.0f);
      page::audio_push(silence.data(), silence.size());
    }
  }
  synth_.tick(divisor);
  hand_over(false);
  pace();
}

void WebSink::speaker_idle() {
  if (closed_ || rate_ == 0 || idle_) return;
  idle_ = true;
  synth_.flush_and_restart();
  hand_over(true);
  page::audio_complete();
  // The idle timeline starts where the ear will be when the worklet runs dry.
  idle_position_ms_ = heard_end_ms();
}

void WebSink::close() {
  if (closed_) return;
  closed_ = true;
  if (rate_ != 0) page::audio_close();
}

}  // namespace zb
