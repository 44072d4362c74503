// ZINGBAT's audio thread: plays the samples the program hands over, and
// reports what it has played, which is the clock the program keeps pace
// with; and says when it has played all it holds, so that the page can
// put the audio context to sleep. Also a tap that records what reaches it
// (the page's test hook).

// Reported at least this often while sound plays: the program wakes on it.
const REPORT_FRAMES = 512;

class ZingbatSpeaker extends AudioWorkletProcessor {
  constructor() {
    super();
    this.reset(0);
    this.port.onmessage = (e) => this.message(e.data);
  }

  reset(generation) {
    this.generation = generation;
    this.pieces = [];       // Float32Arrays, oldest first
    this.offset = 0;        // frames of pieces[0] already played
    this.queued = 0;        // frames waiting
    this.pushed = 0;        // frames handed over since the reset
    this.played = 0;        // frames played since the reset
    this.completeAt = 0;    // up to here the sound is whole
    this.reported = 0;
    this.heardSound = false;
    this.drainSeq = 0;      // a drain asked for: answered once nothing is queued
  }

  message(m) {
    if (m.type === 'reset') {
      this.reset(m.generation);
    } else if (m.generation !== this.generation) {
      // left over from an earlier run
    } else if (m.type === 'samples') {
      this.pieces.push(m.samples);
      this.queued += m.samples.length;
      this.pushed += m.samples.length;
    } else if (m.type === 'complete') {
      this.completeAt = this.pushed;
    } else if (m.type === 'close') {
      this.cut();
    } else if (m.type === 'drain') {
      this.drainSeq = m.seq;
      this.answerDrain();
    }
  }

  answerDrain() {
    if (this.drainSeq === 0 || this.queued > 0) return;
    this.port.postMessage({ type: 'drained', seq: this.drainSeq });
    this.drainSeq = 0;
  }

  // What is not heard yet is dropped behind a fade of at most 1 ms.
  cut() {
    const fade = Math.min(this.queued, Math.round(sampleRate / 1000));
    const tail = new Float32Array(fade);
    this.copy(tail, 0, fade);
    for (let i = 0; i < fade; i++) tail[i] *= (fade - i) / (fade + 1);
    this.pieces = fade > 0 ? [tail] : [];
    this.offset = 0;
    this.queued = fade;
    this.completeAt = this.pushed;
  }

  // Moves `n` queued frames into `out` from index `at`.
  copy(out, at, n) {
    while (n > 0) {
      const piece = this.pieces[0];
      const take = Math.min(n, piece.length - this.offset);
      out.set(piece.subarray(this.offset, this.offset + take), at);
      at += take;
      n -= take;
      this.offset += take;
      this.queued -= take;
      if (this.offset === piece.length) {
        this.pieces.shift();
        this.offset = 0;
      }
    }
  }

  process(inputs, outputs) {
    const out = outputs[0][0];
    // A block is taken whole or not at all, so sound still being written
    // is heard later in one piece instead of with silence cut into it;
    // only a whole sound is played out to its end in a shorter piece.
    const whole = this.queued >= out.length || (this.queued > 0 && this.completeAt >= this.pushed);
    const n = whole ? Math.min(out.length, this.queued) : 0;
    if (n > 0) this.copy(out, 0, n);
    out.fill(0, n);
    this.played += n;
    if (!this.heardSound && n > 0 && out.some((v) => v !== 0)) {
      this.heardSound = true;
      this.port.postMessage({ type: 'sound', generation: this.generation });
    }
    if (this.played - this.reported >= REPORT_FRAMES || (n > 0 && this.queued === 0)) {
      this.reported = this.played;
      this.port.postMessage({ type: 'played', generation: this.generation, frames: this.played });
    }
    this.answerDrain();
    return true;
  }
}

class ZingbatTap extends AudioWorkletProcessor {
  constructor(options) {
    super();
    this.limit = Math.round(options.processorOptions.seconds * sampleRate);
    this.chunks = [];
    this.frames = 0;
    this.port.onmessage = () => {
      this.port.postMessage({ chunks: this.chunks, frames: this.frames });
      this.chunks = [];
      this.frames = 0;
    };
  }

  process(inputs, outputs) {
    // An input with nothing connected that plays has no channel: silence.
    const input = inputs[0][0];
    if (this.frames < this.limit) {
      this.chunks.push(input ? input.slice() : new Float32Array(outputs[0][0].length));
      this.frames += outputs[0][0].length;
    }
    outputs[0][0].fill(0);
    return true;
  }
}

registerProcessor('zingbat-speaker', ZingbatSpeaker);
registerProcessor('zingbat-tap', ZingbatTap);
