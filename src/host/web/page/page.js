// The page around the program: the screen, the keyboard, the audio context
// with the speaker worklet, the start (after a gesture where the browser
// asks for one) and the offer to run again. One program instance per run
// (createZingbat, from zingbat.js); everything it calls is in makeHost().
'use strict';

const ROWS = 25;
const COLUMNS = 80;
const STATE_MAX = 16777215;

const screenEl = document.getElementById('screen');
const statusEl = document.getElementById('status');

// What the address asks for: the command tail's words, and the test hook.
function readAddress() {
  const q = new URLSearchParams(location.search);
  const settings = {
    args: q.getAll('arg'), state: -1, trace: q.get('trace') === '1', tap: 0, error: '',
    // Asks for the gesture even where the browser would start the sound
    // without one (the test hook for the gesture).
    gesture: q.get('gesture') === '1',
  };
  const state = q.get('state');
  if (state !== null) {
    if (/^[0-9]{1,8}$/.test(state) && Number(state) <= STATE_MAX) {
      settings.state = Number(state);
    } else {
      settings.error = `state=${state} is not a generator state (0..${STATE_MAX}).`;
    }
  }
  const tap = q.get('tap');
  if (tap !== null && /^[0-9]{1,3}$/.test(tap)) settings.tap = Number(tap);
  return settings;
}

const settings = readAddress();

// --- the screen -------------------------------------------------------

const rowEls = [];
for (let r = 0; r < ROWS; r++) {
  const row = document.createElement('div');
  row.className = 'row';
  row.textContent = ' '.repeat(COLUMNS);
  screenEl.appendChild(row);
  rowEls.push(row);
}

function drawScreen(text, cursorRow, cursorColumn) {
  const rows = text.split('\n');
  for (let r = 0; r < ROWS; r++) {
    const chars = Array.from(rows[r] || '');
    const el = rowEls[r];
    if (r === cursorRow - 1) {
      const at = cursorColumn - 1;
      el.textContent = '';
      el.append(chars.slice(0, at).join(''));
      const cursor = document.createElement('span');
      cursor.className = 'cursor';
      cursor.textContent = chars[at] || ' ';
      el.append(cursor, chars.slice(at + 1).join(''));
    } else {
      el.textContent = chars.join('');
    }
  }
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

const audio = { context: null, speaker: null, tap: null, missing: '', failed: false };

async function openAudio() {
  const Context = window.AudioContext || window.webkitAudioContext;
  if (!Context) {
    audio.missing = 'this browser has no Web Audio';
    return;
  }
  if (!window.isSecureContext) {
    audio.missing = 'AudioWorklets need a secure address, such as http://localhost or https';
    return;
  }
  try {
    // The native program's rate, so the samples are the same.
    audio.context = new Context({ sampleRate: 48000, latencyHint: 'interactive' });
    await audio.context.audioWorklet.addModule('zingbat-worklet.js');
    audio.speaker = new AudioWorkletNode(audio.context, 'zingbat-speaker', {
      numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [1],
    });
    audio.speaker.connect(audio.context.destination);
    audio.speaker.onprocessorerror = () => { audio.failed = true; };
    if (settings.tap > 0) {
      audio.tap = new AudioWorkletNode(audio.context, 'zingbat-tap', {
        numberOfInputs: 1, numberOfOutputs: 1, outputChannelCount: [1],
        processorOptions: { seconds: settings.tap },
      });
      audio.speaker.connect(audio.tap);
      audio.tap.connect(audio.context.destination);
    }
  } catch (e) {
    audio.missing = `the audio worklet could not start: ${e.message}`;
    if (audio.context) audio.context.close();
    audio.context = null;
    audio.speaker = null;
  }
}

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

// --- one run ------------------------------------------------------------

let phase = 'loading';  // loading, gesture, starting, running, ended
let runCount = 0;
let program = null;
let host = null;
window.zingbatTiming = {};

function makeHost(generation) {
  const h = {
    keyWaiters: [],
    playedWaiters: [],
    pushed: 0,
    played: 0,
    fixedState: () => settings.state,
    traceWanted: () => settings.trace,
    draw: drawScreen,
    waitKey: () => new Promise((resolve) => h.keyWaiters.push(resolve)),
    keyArrived() {
      const waiters = h.keyWaiters.splice(0);
      for (const w of waiters) w();
    },
    audioRate: () => (audio.speaker ? audio.context.sampleRate : 0),
    audioMissing: () => audio.missing,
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
    audioComplete: () => audio.speaker.port.postMessage({ type: 'complete', generation }),
    audioClose: () => audio.speaker.port.postMessage({ type: 'close', generation }),
    heard(message) {
      if (message.generation !== generation) return;
      if (message.type === 'played') {
        h.played = message.frames;
        const waiters = h.playedWaiters.splice(0);
        for (const w of waiters) w(true);
      } else if (message.type === 'sound' && window.zingbatTiming.firstSoundMs === undefined) {
        window.zingbatTiming.firstSoundMs = performance.now();
      }
    },
    runEnded(status, trace) {
      phase = 'ended';
      collectTap().then(() => {
        window.zingbatStatus = status;
        window.zingbatTrace = trace;
        say(`The run has ended (exit status ${status}). Press `, { key: 'Enter' },
            ' or click the page to run it again.');
      });
    },
  };
  return h;
}

async function startRun() {
  phase = 'running';
  runCount += 1;
  delete window.zingbatStatus;
  delete window.zingbatTrace;
  delete window.zingbatCapture;
  delete window.zingbatTiming.firstSoundMs;
  say('ZINGBAT is running: the keys you type go to the program.');
  program = null;  // the last run's instance takes no more keys
  host = makeHost(runCount);
  if (audio.speaker) {
    audio.speaker.port.onmessage = (e) => host.heard(e.data);
    audio.speaker.port.postMessage({ type: 'reset', generation: runCount });
  }
  program = await createZingbat({
    arguments: settings.args,
    zingbatHost: host,
    print: (text) => console.log(text),
    printErr: (text) => console.warn(text),
  });
}

// --- keyboard and mouse ---------------------------------------------------

function modifiers(e) {
  // AltGr types characters of its own; it is no Ctrl or Alt.
  const altGraph = e.getModifierState && e.getModifierState('AltGraph');
  return (e.shiftKey ? 1 : 0) | (e.ctrlKey && !altGraph ? 2 : 0) | (e.altKey && !altGraph ? 4 : 0);
}

async function gesture(e) {
  if (phase === 'gesture') {
    if (e) e.preventDefault();
    phase = 'starting';
    window.zingbatTiming.gestureMs = performance.now();
    if (audio.context) await audio.context.resume();
    startRun();
  } else if (phase === 'ended') {
    if (e) e.preventDefault();
    phase = 'starting';
    // A context that stopped (its device went away) gets another chance.
    if (audio.context && audio.context.state !== 'running') await audio.context.resume();
    startRun();
  }
}

// Hands a key event to the program; true when it gave the program a key.
// Called straight, not through ccall: while the program is suspended,
// ccall would take the call for one that suspended too.
function giveKey(e) {
  const size = program.lengthBytesUTF8(e.key) + 1;
  const text = program._malloc(size);
  program.stringToUTF8(e.key, text, size);
  const given = program._zb_web_key(text, modifiers(e));
  program._free(text);
  return given > 0;
}

document.addEventListener('keydown', (e) => {
  if (e.metaKey) return;  // the system's and the browser's own shortcuts
  if (phase === 'running') {
    if (program && giveKey(e)) {
      e.preventDefault();
      host.keyArrived();
    }
  } else if (phase === 'gesture' || (phase === 'ended' && e.key === 'Enter')) {
    gesture(e);
  }
});
document.addEventListener('click', (e) => {
  if (!e.target.closest('a')) gesture(null);  // the links keep their own meaning
});

// --- start ----------------------------------------------------------------

async function main() {
  if (settings.error) {
    say(settings.error);
    return;
  }
  await openAudio();
  if (audio.context && settings.gesture) await audio.context.suspend();
  if (!audio.context || audio.context.state === 'running') {
    // Nothing to unlock: the run starts at once.
    startRun();
    return;
  }
  phase = 'gesture';
  say('Press a key or click the page to start ZINGBAT with its sound. ' +
      'That first key only starts the sound: the program does not see it.');
}

main();
