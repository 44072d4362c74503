// The page around the program: the screen, the keyboard and the PC keys
// beside the screen, the audio context with the speaker worklet (asleep
// while nothing sounds), the start (after a gesture where the browser asks
// for one), the argument field, Stop and Mute, and the offer to run again.
// The module is compiled once; each run is a fresh instance of it
// (createZingbat, from zingbat.js), and everything it calls is in makeHost().
'use strict';

const ROWS = 25;
const COLUMNS = 80;
const STATE_MAX = 16777215;
const TAP_MAX_SECONDS = 60;  // 11.5 MB of samples, handed over at the end
const CURSOR_BLINK_MS = 500;
const CURSOR_BLINK_FOR_MS = 10000;
const WAKE_TIMEOUT_MS = 500;  // an audio context that has not resumed by then will not
// The longest argument a terminal's command line passes (Linux's limit for
// one argument, less its NUL); a longer one is refused, as a shell would.
const ARGUMENT_MAX_BYTES = 131071;

const screenEl = document.getElementById('screen');
const rowsEl = document.getElementById('rows');
const statusEl = document.getElementById('status');
const argForm = document.getElementById('command');
const argInput = document.getElementById('arg');
const stopButton = document.getElementById('stop');
const muteButton = document.getElementById('mute');
const keysEl = document.getElementById('keys');
const keyField = document.getElementById('keyfield');
const newsEl = document.getElementById('news');
const stillCursor = window.matchMedia('(prefers-reduced-motion: reduce)');

// What the address asks for: the command tail's words, and the test hook.
// A test-hook value the page cannot take is said, and nothing runs.
function readAddress() {
  const q = new URLSearchParams(location.search);
  const settings = { args: q.getAll('arg'), state: -1, trace: false, tap: 0, gesture: false, error: '' };
  const errors = [];
  const state = q.get('state');
  if (state !== null) {
    if (/^[0-9]{1,8}$/.test(state) && Number(state) <= STATE_MAX) {
      settings.state = Number(state);
    } else {
      errors.push(`state=${state} is not a generator state (0..${STATE_MAX}).`);
    }
  }
  const tap = q.get('tap');
  if (tap !== null) {
    if (/^[0-9]{1,3}$/.test(tap) && Number(tap) <= TAP_MAX_SECONDS) {
      settings.tap = Number(tap);
    } else {
      errors.push(`tap=${tap} is not a number of seconds to record (0..${TAP_MAX_SECONDS}).`);
    }
  }
  // trace=1 records the render tool's trace; gesture=1 asks for the gesture
  // even where the browser would start the sound without one.
  for (const flag of ['trace', 'gesture']) {
    const value = q.get(flag);
    if (value === '1') settings[flag] = true;
    else if (value !== null && value !== '0') errors.push(`${flag}=${value} is not 0 or 1.`);
  }
  const tooLong = argumentTooLong(settings.args.join(' '));
  if (tooLong) errors.push(tooLong);
  settings.error = errors.join(' ');
  return settings;
}

// Why the argument cannot be passed, or '' when it can.
function argumentTooLong(arg) {
  const bytes = new TextEncoder().encode(arg).length;
  if (bytes <= ARGUMENT_MAX_BYTES) return '';
  return `The argument is ${bytes} bytes long; ZINGBAT takes at most ${ARGUMENT_MAX_BYTES}, ` +
         'as a terminal passes it, so nothing runs.';
}

const settings = readAddress();
window.zingbatTiming = {};  // the test hook's and the figures' times
argInput.value = settings.args.join(' ');

// --- the screen -------------------------------------------------------

const rowEls = [];
for (let r = 0; r < ROWS; r++) {
  const row = document.createElement('div');
  row.className = 'row';
  row.textContent = ' '.repeat(COLUMNS);
  rowsEl.appendChild(row);
  rowEls.push(row);
}

// The cursor blinks by a timer, not by a CSS animation, which would have
// the page drawn every frame. Each blink still costs the browser a frame, so
// after CURSOR_BLINK_FOR_MS with no change on the screen and no key the
// cursor stays lit and no timer runs, as a desktop terminal's cursor stops
// blinking: a page left waiting costs next to nothing.
const cursor = { el: null, shown: true, blinksLeft: 0, timer: 0 };

function showCursor() {
  if (cursor.el) cursor.el.classList.toggle('shown', cursor.shown);
}

function blink() {
  cursor.blinksLeft -= 1;
  cursor.shown = cursor.blinksLeft <= 0 || !cursor.shown;
  if (cursor.blinksLeft <= 0) {
    clearInterval(cursor.timer);
    cursor.timer = 0;
  }
  showCursor();
}

function blinkAgain() {
  if (stillCursor.matches) {
    // The visitor asked for no motion: the cursor stays lit.
    clearInterval(cursor.timer);
    cursor.timer = 0;
    cursor.shown = true;
    showCursor();
    return;
  }
  cursor.blinksLeft = Math.round(CURSOR_BLINK_FOR_MS / CURSOR_BLINK_MS);
  if (!cursor.timer) cursor.timer = setInterval(blink, CURSOR_BLINK_MS);
}

function drawScreen(text, cursorRow, cursorColumn) {
  if (window.zingbatTiming.firstTextMs === undefined && text.trim() !== '') {
    window.zingbatTiming.firstTextMs = performance.now();  // from the page's start
  }
  const rows = text.split('\n');
  cursor.el = null;
  for (let r = 0; r < ROWS; r++) {
    const chars = Array.from(rows[r] || '');
    const el = rowEls[r];
    if (r === cursorRow - 1) {
      const at = cursorColumn - 1;
      el.textContent = '';
      el.append(chars.slice(0, at).join(''));
      cursor.el = document.createElement('span');
      cursor.el.className = cursor.shown ? 'cursor shown' : 'cursor';
      cursor.el.textContent = chars[at] || ' ';
      el.append(cursor.el, chars.slice(at + 1).join(''));
    } else {
      el.textContent = chars.join('');
    }
  }
  blinkAgain();
}

// The status line: texts as they stand (never as markup: the address's own
// words come back in some), and {key: 'Enter'} as a key cap.
function say(...parts) {
  statusEl.replaceChildren(...parts.map((p) => {
    if (typeof p === 'string') return document.createTextNode(p);
    const cap = document.createElement('kbd');
    cap.textContent = p.key;
    return cap;
  }));
}

// --- audio --------------------------------------------------------------

const audio = {
  context: null, speaker: null, volume: null, tap: null, missing: '', insecure: false, failed: false,
};

async function openAudio() {
  const Context = window.AudioContext || window.webkitAudioContext;
  // Notices in the program's form, "<what> (<why>). <what to do>.", which
  // the notice row fits to its width (src/host/notice_fit.h).
  const silent = 'No sound device';
  if (!Context) {
    audio.missing = `${silent} (this browser has no Web Audio). Open the page in another browser.`;
    return;
  }
  if (!window.isSecureContext) {
    audio.insecure = true;
    audio.missing = 'No sound at this http:// address. Open the page from localhost or https.';
    return;
  }
  try {
    // The native program's rate, so the samples are the same.
    audio.context = new Context({ sampleRate: 48000, latencyHint: 'interactive' });
    await audio.context.audioWorklet.addModule('zingbat-worklet.js');
    audio.speaker = new AudioWorkletNode(audio.context, 'zingbat-speaker', {
      numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [1],
    });
    // Mute turns this down; the worklet plays on, so the run keeps its time.
    audio.volume = new GainNode(audio.context, { gain: muteButton.getAttribute('aria-pressed') === 'true' ? 0 : 1 });
    audio.speaker.connect(audio.volume).connect(audio.context.destination);
    audio.speaker.onprocessorerror = () => { audio.failed = true; };
    audio.speaker.port.onmessage = (e) => {
      if (e.data.type === 'drained') power.drained(e.data.seq);
      else if (host) host.heard(e.data);
    };
    if (settings.tap > 0) {
      audio.tap = new AudioWorkletNode(audio.context, 'zingbat-tap', {
        numberOfInputs: 1, numberOfOutputs: 1, outputChannelCount: [1],
        processorOptions: { seconds: settings.tap },
      });
      audio.speaker.connect(audio.tap);
      audio.tap.connect(audio.context.destination);
    }
  } catch (e) {
    audio.missing = `${silent} (the audio worklet could not start: ${e.message}). Reload the page.`;
    if (audio.context) audio.context.close();
    audio.context = null;
    audio.speaker = null;
  }
}

// The audio context sleeps (is suspended) while nothing sounds: in a
// silent key wait, after a run and after a stop. It is put to sleep only
// once the worklet has played all it was given, and woken for the next
// tone; a wake cancels a sleep that is still waiting for the worklet. The
// context's suspends and resumes run one after the other, each once the
// one before has settled: the browser may settle them out of order.
const power = {
  seq: 0,                     // the latest sleep asked for; a wake moves it on
  queue: Promise.resolve(),   // the suspends and resumes, in order

  after(step) {
    power.queue = power.queue.then(step, step);
    return power.queue;
  },

  sleep(generation) {
    if (!audio.speaker) return;
    power.seq += 1;
    audio.speaker.port.postMessage({ type: 'drain', generation, seq: power.seq });
  },

  drained(seq) {
    power.after(async () => {
      if (seq === power.seq && audio.context.state === 'running') await audio.context.suspend();
    });
  },

  // Resolves true once the context runs, false when it does not start
  // within WAKE_TIMEOUT_MS (the device went away, or the browser refuses).
  wake() {
    if (!audio.context) return Promise.resolve(false);
    power.seq += 1;
    return power.after(async () => {
      if (audio.context.state !== 'running') {
        let timer = 0;
        await Promise.race([
          audio.context.resume(),
          new Promise((resolve) => { timer = setTimeout(resolve, WAKE_TIMEOUT_MS); }),
        ]);
        clearTimeout(timer);
      }
      return audio.context.state === 'running';
    });
  },
};

// The tap's recording, as the test hook's window.zingbatCapture.
function collectTap() {
  if (!audio.tap) return Promise.resolve();
  return new Promise((resolve) => {
    audio.tap.port.onmessage = (e) => {
      const samples = new Float32Array(e.data.frames);
      let at = 0;
      for (const c of e.data.chunks) {
        samples.set(c, at);
        at += c.length;
      }
      window.zingbatCapture = { rate: audio.context.sampleRate, samples: Array.from(samples) };
      resolve();
    };
    audio.tap.port.postMessage('dump');
  });
}

// --- the module -----------------------------------------------------------

// zingbat.wasm, fetched and compiled once: "run it again" and a new
// argument start a new instance of the same module, with no request.
const wasm = { module: null, missing: '' };

async function loadModule() {
  if (typeof createZingbat !== 'function') {
    wasm.missing = 'zingbat.js could not be fetched';
    return;
  }
  try {
    const response = await fetch('zingbat.wasm');
    if (!response.ok) throw new Error(`the server answered ${response.status} ${response.statusText}`);
    // Streaming compilation wants the right media type; any server gives the bytes.
    const streams = (response.headers.get('Content-Type') || '').startsWith('application/wasm');
    wasm.module = streams ? await WebAssembly.compileStreaming(response)
                          : await WebAssembly.compile(await response.arrayBuffer());
  } catch (e) {
    wasm.missing = `zingbat.wasm could not be fetched (${e.message})`;
  }
}
// Fetched (the page's head preloads it) and compiled from here on, while
// the rest of the page sets itself up.
const moduleLoaded = loadModule();

// --- one run ------------------------------------------------------------

let phase = 'loading';  // loading, gesture, starting, running, ended
let runCount = 0;
let program = null;
let host = null;

function makeHost(generation) {
  // A stopped run's waits never end, so its instance never runs again.
  const h = {
    stopped: false,
    keyWaiters: [],
    playedWaiters: [],
    pushed: 0,
    played: 0,
    fixedState: () => settings.state,
    traceWanted: () => settings.trace,
    draw: drawScreen,
    waitKey: () => new Promise((resolve) => { if (!h.stopped) h.keyWaiters.push(resolve); }),
    keyArrived() {
      const waiters = h.keyWaiters.splice(0);
      for (const w of waiters) w();
    },
    sleep: (ms) => new Promise((resolve) => {
      setTimeout(() => { if (!h.stopped) resolve(); }, ms);
    }),
    audioRate: () => (audio.speaker ? audio.context.sampleRate : 0),
    audioMissingNotice: () => audio.missing,
    audioPush(view) {
      const samples = view.slice();
      h.pushed += samples.length;
      audio.speaker.port.postMessage({ type: 'samples', generation, samples }, [samples.buffer]);
    },
    audioUnheard: () => h.pushed - h.played,
    // Resolves true at the worklet's next report, false once the audio
    // has stopped for `timeoutMs`. A report that is only late (the main
    // thread was busy while the audio clock went on) is waited for.
    audioWaitPlayed: (timeoutMs) => new Promise((resolve) => {
      let timer = 0;
      h.playedWaiters.push((value) => {
        clearTimeout(timer);
        resolve(value);
      });
      let clock = audio.context.currentTime;
      const check = () => {
        if (h.stopped) return;
        const moved = audio.context.currentTime - clock;
        clock = audio.context.currentTime;
        if (audio.failed || audio.context.state !== 'running' || moved < timeoutMs / 2000) {
          resolve(false);
        } else {
          timer = setTimeout(check, timeoutMs);
        }
      };
      timer = setTimeout(check, timeoutMs);
    }),
    audioSleep: () => power.sleep(generation),
    audioWake: () => power.wake().then((running) => (h.stopped ? new Promise(() => {}) : running)),
    audioComplete: () => audio.speaker.port.postMessage({ type: 'complete', generation }),
    audioClose() {
      audio.speaker.port.postMessage({ type: 'close', generation });
      power.sleep(generation);
    },
    heard(message) {
      if (message.generation !== generation || h.stopped) return;
      if (message.type === 'played') {
        h.played = message.frames;
        const waiters = h.playedWaiters.splice(0);
        for (const w of waiters) w(true);
      } else if (message.type === 'sound' && window.zingbatTiming.firstSoundMs === undefined) {
        window.zingbatTiming.firstSoundMs = performance.now();
      }
    },
    runEnded(status, trace) {
      if (h.stopped) return;
      phase = 'ended';
      showControls();
      collectTap().then(() => {
        window.zingbatStatus = status;
        window.zingbatTrace = trace;
        say(`The run has ended (exit status ${status}). Press `, { key: 'Enter' },
            ' or click the screen (tap it on a phone) to run it again.' + insecureHint());
      });
    },
    stop() {
      h.stopped = true;
      h.keyWaiters = [];
      h.playedWaiters = [];
      if (audio.speaker) {
        audio.speaker.port.postMessage({ type: 'close', generation });
        power.sleep(generation);
      }
    },
  };
  return h;
}

function insecureHint() {
  return audio.insecure ? ' There was no sound: open the page from localhost or https to hear it.' : '';
}

function runningText() {
  return 'ZINGBAT is running: the keys you type go to the program, but for Tab, F5, F11, F12 ' +
         "and the browser's Ctrl keys (reload, close, zoom, developer tools), which stay the " +
         "browser's; the PC keys beside the screen send those.";
}

async function startRun() {
  // A context that stopped (its device went away) gets another chance; one
  // that does not run is found lost by the run's first sound.
  if (audio.context) await power.wake();
  phase = 'running';
  runCount += 1;
  delete window.zingbatStatus;
  delete window.zingbatTrace;
  delete window.zingbatCapture;
  delete window.zingbatStopped;
  delete window.zingbatTiming.firstSoundMs;
  say(runningText());
  program = null;  // the last run's instance takes no more keys
  host = makeHost(runCount);
  showControls();
  if (audio.speaker) audio.speaker.port.postMessage({ type: 'reset', generation: runCount });
  const thisHost = host;
  try {
    const instance = await createZingbat({
      arguments: settings.args,
      zingbatHost: thisHost,
      print: (text) => console.log(text),
      printErr: (text) => console.warn(text),
      instantiateWasm(imports, done) {
        WebAssembly.instantiate(wasm.module, imports).then((i) => done(i, wasm.module));
        return {};
      },
    });
    if (host === thisHost && !thisHost.stopped) program = instance;
  } catch (e) {
    if (host !== thisHost) return;
    thisHost.stop();
    phase = 'ended';
    showControls();
    say(`ZINGBAT could not start (${e.message}). Reload the page to try again.`);
  }
}

// Ends the run at once, as closing the page would: the sound is cut off,
// the program runs no further, and the notice row is blanked.
function stopRun() {
  if (phase !== 'running') return;
  host.stop();
  program = null;
  phase = 'ended';
  rowEls[ROWS - 1].textContent = ' '.repeat(COLUMNS);
  window.zingbatStopped = true;
  showControls();
  say('The run was stopped. Press ', { key: 'Enter' }, ' or click the screen (tap it on a phone) to run it again.');
}

function showControls() {
  stopButton.disabled = phase !== 'running';
}

// --- keyboard, taps and the PC keys -----------------------------------------

// The browser's own keys: during a run they go to the browser, never to
// the program (the PC keys beside the screen send the program these keys).
function letterOf(e) {
  if (/^[a-z]$/i.test(e.key)) return e.key.toLowerCase();
  return e.code && e.code.startsWith('Key') ? e.code.slice(3).toLowerCase() : '';
}
const BROWSER_KEYS = [
  ['reload', (e) => e.key === 'F5' || (e.ctrlKey && letterOf(e) === 'r')],
  ['close', (e) => (e.ctrlKey && (letterOf(e) === 'w' || e.key === 'F4')) || (e.altKey && e.key === 'F4')],
  ['zoom', (e) => e.ctrlKey && (['+', '=', '-', '_', '0'].includes(e.key) ||
                                 ['NumpadAdd', 'NumpadSubtract', 'Numpad0'].includes(e.code))],
  ['developer tools', (e) => e.key === 'F12' || (e.ctrlKey && e.shiftKey && ['i', 'j', 'c'].includes(letterOf(e)))],
  ['full screen', (e) => e.key === 'F11'],
  ['focus', (e) => e.key === 'Tab' && !e.ctrlKey && !e.altKey],
];
function browserKeeps(e) {
  return BROWSER_KEYS.some(([, is]) => is(e));
}

// Ctrl, Alt and Shift of the PC keys: pressed, each goes with the next key.
const sticky = { bits: 0 };
function stickyBits() { return sticky.bits; }
function clearSticky() {
  sticky.bits = 0;
  for (const b of keysEl.querySelectorAll('[data-modifier]')) b.setAttribute('aria-pressed', 'false');
}

function modifiers(e) {
  // AltGr types characters of its own; it is no Ctrl or Alt.
  const altGraph = e.getModifierState && e.getModifierState('AltGraph');
  return (e.shiftKey ? 1 : 0) | (e.ctrlKey && !altGraph ? 2 : 0) | (e.altKey && !altGraph ? 4 : 0);
}

// Hands a key to the program; true when it gave the program a key.
// Called straight, not through ccall: while the program is suspended,
// ccall would take the call for one that suspended too.
function giveKey(key, bits) {
  if (phase !== 'running' || !program) return false;
  const size = program.lengthBytesUTF8(key) + 1;
  const text = program._malloc(size);
  program.stringToUTF8(key, text, size);
  const given = program._zb_web_key(text, bits | stickyBits());
  program._free(text);
  if (given <= 0) return false;
  clearSticky();
  blinkAgain();
  window.zingbatTiming.keyMs = performance.now();
  // A sleeping audio context starts waking now, before the program asks.
  if (audio.context && audio.context.state !== 'running') power.wake();
  host.keyArrived();
  return true;
}

// Form fields, buttons and links keep their own keys.
function isControl(el) {
  return el !== keyField && el instanceof Element &&
         el.closest('input, textarea, select, button, a, summary, [contenteditable]') !== null;
}

// The keys that start a run where the browser waits for a gesture: plain
// characters and Enter, no browser shortcut.
function startsRun(e) {
  return !e.ctrlKey && !e.altKey && (e.key === 'Enter' || Array.from(e.key).length === 1);
}

// A key or a tap while the page loads is kept: it starts the sound once
// the page is ready.
let gestureWhileLoading = false;

async function gesture() {
  if (phase === 'loading') gestureWhileLoading = true;
  if (phase !== 'gesture' && phase !== 'ended') return;
  const first = phase === 'gesture';
  phase = 'starting';
  if (first) window.zingbatTiming.gestureMs = performance.now();
  await startRun();
}

document.addEventListener('keydown', (e) => {
  // Outside a run no key is taken, and in one the browser keeps its own.
  if (e.metaKey || e.isComposing || isControl(e.target) || browserKeeps(e)) return;
  if (phase === 'running') {
    if (giveKey(e.key, modifiers(e))) e.preventDefault();
  } else if ((phase === 'gesture' || phase === 'loading') && startsRun(e)) {
    gesture();
  } else if (phase === 'ended' && e.key === 'Enter' && e.target !== keyField) {
    gesture();
  }
});

// A phone's keyboard sends characters as text input, not as key events:
// what it types into the key field goes to the program one character at a
// time. A composing keyboard (Android's) holds a word open as it is typed;
// each character goes as it appears, not at the word's end. What the
// keyboard changes in the word (a correction) has no key of its own.
const composing = { sent: '' };
function composedSoFar() {
  const now = keyField.value;
  if (now.startsWith(composing.sent)) {
    for (const ch of now.slice(composing.sent.length)) giveKey(ch, 0);
  }
  composing.sent = now;
}
function flushKeyField() {
  composedSoFar();
  keyField.value = '';
  composing.sent = '';
}
keyField.addEventListener('beforeinput', (e) => {
  if (phase === 'gesture' || phase === 'loading') gesture();  // that first key only starts the sound
  if (phase !== 'running') {
    if (e.cancelable) e.preventDefault();
    return;
  }
  if (!e.cancelable) return;  // composed text: taken as it is composed (below)
  if (e.inputType === 'insertText' && e.data) {
    for (const ch of e.data) giveKey(ch, 0);
  } else if (e.inputType === 'insertLineBreak') {
    giveKey('Enter', 0);
  } else if (e.inputType === 'deleteContentBackward') {
    giveKey('Backspace', 0);
  }
  e.preventDefault();
});
keyField.addEventListener('input', (e) => {
  if (phase !== 'running') return;
  if (e.isComposing) composedSoFar();
  else flushKeyField();
});
keyField.addEventListener('compositionend', flushKeyField);

// The PC keys: tapped, they keep the focus (and a phone's keyboard) where
// it was.
keysEl.addEventListener('pointerdown', (e) => {
  if (e.target.closest('button')) e.preventDefault();
});
keysEl.addEventListener('click', (e) => {
  const button = e.target.closest('button');
  if (!button) return;
  if (button.dataset.modifier) {
    sticky.bits ^= Number(button.dataset.modifier);
    button.setAttribute('aria-pressed', String((sticky.bits & Number(button.dataset.modifier)) !== 0));
  } else if (phase === 'running') {
    giveKey(button.dataset.key, button.dataset.shift ? 1 : 0);
  }
  backToScreen();
});

// A tap on the screen during a run is the space bar; outside a run a click
// or a tap on the screen starts it (or its sound). The screen, Run and
// Enter are the run controls: a click on the page's text never starts one.
let lastPointer = 'mouse';
document.addEventListener('pointerdown', (e) => { lastPointer = e.pointerType; }, true);
document.addEventListener('click', (e) => {
  if (!screenEl.contains(e.target)) return;
  if (phase === 'running') {
    if (lastPointer !== 'mouse') giveKey(' ', 0);
  } else {
    gesture();
  }
});

// After a control is used the keys are the program's again: the focus goes
// back to the screen, unless it is in the key field (a phone's keyboard).
function backToScreen() {
  if (document.activeElement !== keyField) screenEl.focus({ preventScroll: true });
}

stopButton.addEventListener('click', () => {
  stopRun();
  backToScreen();
});
muteButton.addEventListener('click', () => {
  const muted = muteButton.getAttribute('aria-pressed') !== 'true';
  muteButton.setAttribute('aria-pressed', String(muted));
  if (audio.volume) audio.volume.gain.value = muted ? 0 : 1;
  backToScreen();
});

// The argument field: runs the program with what was typed, as the exit
// hint asks ("Enter ZINGBAT ? for help/info"), ending a run under way.
argForm.addEventListener('submit', (e) => {
  e.preventDefault();
  if (phase === 'loading' || phase === 'starting' || settings.error) return;
  const arg = argInput.value;
  const tooLong = argumentTooLong(arg);
  if (tooLong) {
    say(tooLong);
    return;
  }
  settings.args = arg === '' ? [] : [arg];
  const q = new URLSearchParams(location.search);
  q.delete('arg');
  if (arg !== '') q.set('arg', arg);
  history.replaceState(null, '', `${location.pathname}${q.toString() ? `?${q}` : ''}`);
  backToScreen();  // the keys that follow are the program's
  stopRun();
  phase = 'starting';
  startRun();
});

// --- start ----------------------------------------------------------------

async function main() {
  if (settings.error) {
    say(settings.error);
    return;
  }
  await Promise.all([openAudio(), moduleLoaded]);
  keepOffline();
  if (wasm.missing) {
    say(`ZINGBAT could not be loaded: ${wasm.missing}. Reload the page once the server is back.`);
    return;
  }
  if (audio.context && settings.gesture) await audio.context.suspend();
  if (!audio.context || audio.context.state === 'running') {
    // Nothing to unlock: the run starts at once.
    startRun();
    return;
  }
  phase = 'gesture';
  if (gestureWhileLoading) {
    gesture();
    return;
  }
  say('Press the space bar or click the screen (tap it on a phone) to start ZINGBAT with its sound. ' +
      'That first key only starts the sound: the program does not see it.');
}

// The service worker keeps the page's files, so that it loads with the
// server gone. Registered once the page has its files, so that its own
// fetches find them in the HTTP cache and do not compete with the page's.
// A new build it finds waits for the next load, and the page says so.
function keepOffline() {
  if (!('serviceWorker' in navigator) || !window.isSecureContext) return;
  navigator.serviceWorker.register('sw.js').then((registration) => {
    const ready = () => {
      if (!registration.waiting || !navigator.serviceWorker.controller) return;
      newsEl.textContent = 'A new version of ZINGBAT is ready: it takes over when this page is next ' +
                           'loaded (with no other ZINGBAT page open).';
      newsEl.hidden = false;
    };
    ready();
    registration.addEventListener('updatefound', () => {
      const worker = registration.installing;
      worker.addEventListener('statechange', ready);
    });
  }).catch((e) => console.warn(`no offline copy: ${e.message}`));
}

main();
