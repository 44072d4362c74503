// The one way anything tells the kernel's tone generator what to play, and
// the part of it that the signal handlers reach.
//
// A tone device keeps sounding after the process unless it is told to
// stop, so every signal that stops or ends the process writes silence
// first. That write uses only what the main flow prepared before it could
// be needed: the descriptor, published once the device is open and taken
// back before it is closed, and an event built in static storage. The
// handlers run on the main flow (every other thread holds signals back),
// so a handler never writes while the main flow is between two writes of
// its own, and never to a descriptor that has been closed.
#pragma once
#include <cstdint>

namespace zb {

enum class SpeakerKind {
  Events,   // an input device taking EV_SND/SND_TONE events (or a FIFO)
  Console,  // a Linux virtual console: the KIOCSOUND ioctl
};

// The timer clock the kernel counts the speaker's divisor in. It is
// 1193182 Hz, two more than the PC's 1193180: a tone event's frequency
// becomes the divisor 1193182 / frequency.
inline constexpr std::int32_t kKernelTimerHz = 1193182;
// The frequencies a tone event sounds; any other value is silence.
inline constexpr std::int32_t kLowestToneHz = 21;
inline constexpr std::int32_t kHighestToneHz = 32766;

// The tone event's frequency for a pitch divisor of the PC's timer clock
// (0: silence): the highest whole frequency that the kernel turns back
// into this very divisor, where one does (every divisor up to about 1090,
// so all high pitches), else the whole frequency nearest to the divisor's.
// 0 where the device plays none (divisors of 36 and less: 33144 Hz and up,
// as inaudible from a PC's speaker; over 58203: below 20.5 Hz).
std::int32_t speaker_tone_hz(std::uint16_t divisor);
// What KIOCSOUND takes for that frequency: a divisor that the kernel turns
// into the same frequency again (it divides, then sends the tone event).
std::int32_t console_tone_argument(std::int32_t hz);

// One write to the device: `value` is a tone event's frequency for
// SpeakerKind::Events, KIOCSOUND's argument for SpeakerKind::Console.
// Async-signal-safe, and never raises SIGPIPE: a FIFO whose reader has
// gone gives EPIPE. Returns 0, or the errno of a failed write; EAGAIN
// when a FIFO's reader has not taken what it holds.
int tell_speaker(int fd, SpeakerKind kind, std::int32_t value) noexcept;

// For the sink, from the main flow: the device the handlers silence from
// now on (its silence prepared here), what it is about to be told (before
// the write, so that a handler resuming the tone after a stop resumes what
// the device plays), and the device taken back (before it is closed).
void hold_speaker_for_signals(int fd, SpeakerKind kind) noexcept;
void speaker_about_to_play(std::int32_t value) noexcept;
void release_speaker_for_signals() noexcept;

// For the handlers (through signal_mute_sound / signal_unmute_sound):
// silence, and the tone again after a stop. Nothing when no device is held.
void silence_speaker_from_signal() noexcept;
void resume_speaker_from_signal() noexcept;

}  // namespace zb
