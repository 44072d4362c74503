"""A FIFO that stands in for the kernel's tone device (ZINGBAT_SPEAKER
names it): a thread reads the `struct input_event` records the program
writes and notes when each arrived on CLOCK_MONOTONIC.

    with SpeakerFifo() as spk:
        env = {"ZINGBAT_AUDIO": "speaker", "ZINGBAT_SPEAKER": spk.path}
        ...
        spk.wait_for(lambda events: any(e.value for e in events))
        values = spk.values()

The test holds a write end of its own, so the reader never sees the end of
the FIFO between programs, and the FIFO exists with its reader before a
program opens it (it is opened without blocking, and a FIFO with no reader
is refused).
"""
import collections
import os
import select
import struct
import tempfile
import threading
import time

EV_SND = 0x12
SND_TONE = 0x02
# struct input_event: struct timeval (two longs), __u16 type, __u16 code,
# __s32 value.
EVENT = struct.Struct("@llHHi")

Event = collections.namedtuple("Event", "arrived_ns type code value")


def tone_hz(divisor):
    """The frequency a tone event should carry for a pitch divisor of the
    trace, stated by what the kernel does with it: pcspkr plays
    1193182 // value as its divisor, for values 21..32766. The value is the
    highest whole frequency that gives the divisor back where one does,
    else the whole frequency nearest to 1193180 / divisor; 0 (silence) for
    divisor 18 and whatever the device cannot play."""
    if divisor == 18:
        return 0
    exact = [h for h in range(1193180 // divisor - 1, 1193180 // divisor + 3)
             if h > 0 and 1193182 // h == divisor]
    hz = max(exact) if exact else int(1193180 / divisor + 0.5)
    return hz if 21 <= hz <= 32766 else 0


class SpeakerFifo:
    def __init__(self, realtime_reader=False):
        """realtime_reader: the reading thread asks for a real-time priority
        (granted to root, as in CI), so that an arrival time is when the
        program wrote, as a device would take it, and not when a busy
        machine next let the reader run. reader_is_realtime says whether
        it got it."""
        self.realtime_reader = realtime_reader
        self.reader_is_realtime = False
        self._dir = tempfile.TemporaryDirectory()
        self.path = os.path.join(self._dir.name, "speaker")
        os.mkfifo(self.path, 0o600)
        self._read = os.open(self.path, os.O_RDONLY | os.O_NONBLOCK)
        self._keep = os.open(self.path, os.O_WRONLY | os.O_NONBLOCK)
        self._events = []
        self._lock = threading.Lock()
        self._stop = False
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _run(self):
        if self.realtime_reader:
            try:
                # This thread only: Linux takes 0 as the calling thread.
                os.sched_setscheduler(0, os.SCHED_FIFO, os.sched_param(10))
                self.reader_is_realtime = True
            except OSError:
                pass
        pending = b""
        while not self._stop:
            ready, _, _ = select.select([self._read], [], [], 0.05)
            if not ready:
                continue
            try:
                data = os.read(self._read, 1 << 16)
            except BlockingIOError:
                continue
            arrived = time.monotonic_ns()
            pending += data
            whole = len(pending) // EVENT.size * EVENT.size
            got = [Event(arrived, t, c, v) for _, _, t, c, v in EVENT.iter_unpack(pending[:whole])]
            pending = pending[whole:]
            with self._lock:
                self._events.extend(got)

    def events(self):
        with self._lock:
            return list(self._events)

    def values(self):
        """The frequencies written so far; every record must be a tone event."""
        out = []
        for e in self.events():
            assert (e.type, e.code) == (EV_SND, SND_TONE), e
            out.append(e.value)
        return out

    def wait_for(self, done, timeout_s=20.0):
        """Waits until done(events) holds; returns the events then."""
        deadline = time.monotonic() + timeout_s
        while True:
            events = self.events()
            if done(events):
                return events
            if time.monotonic() > deadline:
                raise AssertionError("the device never saw that: %r" % [e.value for e in events][-20:])
            time.sleep(0.01)

    def settled(self, quiet_s=0.3):
        """The events once nothing more has come for `quiet_s`."""
        count = -1
        while True:
            events = self.events()
            if len(events) == count:
                return events
            count = len(events)
            time.sleep(quiet_s)

    def close(self):
        self._stop = True
        self._thread.join()
        os.close(self._read)
        os.close(self._keep)
        self._dir.cleanup()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
