// The calls between the program and its page (page/zingbat.js), in one
// place: everything else in the web host is plain C++ on top of these.
//
// The page gives each run a host object; these calls reach it. The waits
// suspend the program (emscripten's Asyncify) and give the browser back
// its event loop until the page resolves them.
#pragma once
#include <cstddef>
#include <string>

namespace zb::page {

// The test hook of the page's address: the generator state to use instead
// of seeding from the clock (-1: none), and whether to record the trace.
long fixed_state();
bool trace_wanted();

// The whole 80 x 25 screen as UTF-8, rows split by line feeds, and the
// cursor (row and column from 1).
void draw_screen(const std::string& utf8_rows, int cursor_row, int cursor_column);

// Suspends until the page has a key for the program (see zb_web_key).
void wait_for_key();
// Suspends for `ms` milliseconds of wall-clock time (a run stopped from the
// page never wakes from it).
void sleep_ms(double ms);
// Milliseconds on the page's monotonic clock.
double now_ms();

// The audio clock's device: the AudioWorklet the page runs, or none.
// The sample rate the worklet plays at; 0 when the page has no audio.
int audio_rate();
// The notice that says why the page has no audio and what to do about it
// (one line, fitted to the row by the console), when audio_rate() is 0.
std::string audio_unavailable_notice();
// Hands samples to the worklet (copied).
void audio_push(const float* samples, std::size_t count);
// Samples handed over that the worklet has not played yet.
std::size_t audio_unheard();
// Suspends until the worklet reports that it played more, or for at most
// `timeout_ms`; false when nothing was reported in that time.
bool audio_wait_played(int timeout_ms);
// Nothing sounds until the next tone: once the worklet has played what it
// holds, the page suspends the audio context, so a silent wait costs the
// machine nothing.
void audio_sleep();
// Suspends until the audio context runs again after audio_sleep(); false
// when it would not start again.
bool audio_wake();
// What was handed over so far is a whole sound: it may be played out to
// its end in a piece shorter than the worklet's block.
void audio_complete();
// Drops what has not been heard, behind a fade of at most 1 ms.
void audio_close();

// The run ended with `status`; `trace` is its trace (empty without one).
void run_ended(int status, const std::string& trace);

}  // namespace zb::page
