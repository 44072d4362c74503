"""A private sound server for one test, as desktops run them, with its
stock sink: PulseAudio with `module-null-sink` as it comes (rewinds on, the
daemon's default 44.1 kHz stereo), `module-suspend-on-idle` and
`module-stream-restore` (every desktop's default.pa loads it); PipeWire
(pipewire, wireplumber and pipewire-pulse) with a null audio sink; or
PipeWire alone (pipewire and wireplumber, no pipewire-pulse: minimal and
embedded setups), which only PipeWire's own clients reach. Under a private
XDG_RUNTIME_DIR, HOME and XDG_CONFIG_HOME; no D-Bus, no systemd, no
autospawn. Runs as root too (CI).

ZB_SOUND_SERVERS (a comma-separated list) limits the servers the tests are
run on; by default all three. ZB_REC_LATENCY_MS sets the recorder's latency, for the
figures."""

import os
import re
import signal
import subprocess
import tempfile
import time
import unittest

KINDS = ("pulseaudio", "pipewire", "pipewire_alone")

PIPEWIRE_SINK = """context.objects = [
  { factory = adapter
    args = {
      factory.name = support.null-audio-sink
      node.name = zb
      node.description = "ZINGBAT test sink"
      media.class = Audio/Sink
      object.linger = true
      audio.position = [ FL FR ]
      audio.rate = 48000
    }
  }
]
"""

# WirePlumber 0.4 exits at once without a session bus unless it is told not
# to look for the flatpak portal nor reserve ALSA devices through D-Bus.
# Read before 90-enable-all.lua, which acts on both.
WIREPLUMBER_NO_BUS = """default_access.properties["enable-flatpak-portal"] = false
alsa_monitor.properties["alsa.reserve"] = false
"""


def kinds():
    chosen = os.environ.get("ZB_SOUND_SERVERS")
    return tuple(k for k in (chosen.split(",") if chosen else KINDS) if k in KINDS)


class SoundServer:
    def __init__(self, kind="pulseaudio"):
        self.kind = kind
        self.dir = tempfile.TemporaryDirectory(prefix="zb_%s_" % kind)
        root = self.dir.name
        run = os.path.join(root, "run")
        os.makedirs(os.path.join(run, "pulse"), mode=0o700)
        os.chmod(run, 0o700)
        home = os.path.join(root, "home")
        config = os.path.join(home, ".config")
        os.makedirs(config)
        self.env = dict(os.environ)
        self.env.update({
            "XDG_RUNTIME_DIR": run,
            "HOME": home,
            "XDG_CONFIG_HOME": config,
            "PULSE_SERVER": "unix:" + os.path.join(run, "pulse", "native"),
        })
        for var in ("DBUS_SESSION_BUS_ADDRESS", "PULSE_RUNTIME_PATH", "PIPEWIRE_REMOTE",
                    "PIPEWIRE_RUNTIME_DIR", "PULSE_LATENCY_MSEC", "PIPEWIRE_LATENCY"):
            self.env.pop(var, None)
        if kind == "pulseaudio":
            self.env["PULSE_RUNTIME_PATH"] = os.path.join(run, "pulse")
            self.rate = 44100  # the daemon's default
            self.sink_name = "null"
        else:
            os.makedirs(os.path.join(config, "pipewire", "pipewire.conf.d"))
            with open(os.path.join(config, "pipewire", "pipewire.conf.d", "zb-sink.conf"), "w") as f:
                f.write(PIPEWIRE_SINK)
            os.makedirs(os.path.join(config, "wireplumber", "main.lua.d"))
            with open(os.path.join(config, "wireplumber", "main.lua.d", "51-zb-no-bus.lua"),
                      "w") as f:
                f.write(WIREPLUMBER_NO_BUS)
            self.rate = 48000
            self.sink_name = "zb"
        self.procs = {}  # name -> Popen
        self.logs = {}

    # ---- starting and stopping ------------------------------------------

    def spawn(self, name, cmd):
        if name not in self.logs:
            self.logs[name] = open(os.path.join(self.dir.name, name + ".log"), "ab")
        log = self.logs[name]
        self.procs[name] = subprocess.Popen(cmd, env=self.env, stdin=subprocess.DEVNULL,
                                            stdout=log, stderr=subprocess.STDOUT)

    def start(self, timeout=10.0):
        if self.kind == "pulseaudio":
            # -n: no default.pa; the modules a desktop's default.pa loads
            # for a sink and its streams' volumes, as they come.
            self.spawn("pulseaudio", [
                "pulseaudio", "-n", "--daemonize=no", "--system=no", "--use-pid-file=no",
                "--exit-idle-time=-1", "--realtime=no", "--high-priority=no",
                "--log-target=stderr", "-L", "module-null-sink", "-L", "module-suspend-on-idle",
                "-L", "module-stream-restore", "-L", "module-native-protocol-unix"])
            self.wait_ready(timeout, "Default Sink: " + self.sink_name)
        else:
            # A killed daemon leaves its socket behind, and a new one would
            # not take the name.
            for stale in ("pipewire-0", "pipewire-0.lock"):
                path = os.path.join(self.env["XDG_RUNTIME_DIR"], stale)
                if os.path.exists(path) and not self.alive("pipewire"):
                    os.unlink(path)
            self.spawn("pipewire", ["pipewire"])
            # WirePlumber and pipewire-pulse give up at once on a daemon
            # that is not listening yet (a loaded machine is slow to start it).
            socket = os.path.join(self.env["XDG_RUNTIME_DIR"], "pipewire-0")
            deadline = time.monotonic() + timeout
            while not os.path.exists(socket) and time.monotonic() < deadline:
                if not self.alive("pipewire"):
                    raise RuntimeError("pipewire exited: " + self.read_logs())
                time.sleep(0.01)
            self.spawn("wireplumber", ["wireplumber"])
            if self.kind == "pipewire_alone":
                self.wait_ready(timeout, None)
                return
            if not self.alive("pipewire-pulse"):
                self.spawn("pipewire-pulse", ["pipewire-pulse"])
            self.wait_ready(timeout, "Default Sink: " + self.sink_name)

    def sink_latency(self):
        """The default sink's latency as the server reports it, in seconds:
        on a null sink, how far ahead of the clock it has already mixed. A
        stock null sink with no stream mixes up to two seconds of silence
        ahead, and a stream that joins it waits behind them. PipeWire alone
        has no one to report it: its null sink mixes one graph cycle at a
        time, the stock cycle (clock.quantum of its settings)."""
        if self.kind == "pipewire_alone":
            out = subprocess.run(["pw-metadata", "-n", "settings", "0"], env=self.env,
                                 capture_output=True, text=True, timeout=30).stdout
            quantum = re.search(r"key:'clock.quantum' value:'(\d+)'", out)
            rate = re.search(r"key:'clock.rate' value:'(\d+)'", out)
            return int(quantum.group(1)) / int(rate.group(1)) if quantum and rate else 1024 / 48000
        listed = subprocess.run(["pactl", "list", "sinks"], env=self.env, capture_output=True,
                                text=True, timeout=30).stdout
        for block in listed.split("\nSink #"):
            if re.search(r"^\s*Name: %s$" % re.escape(self.sink_name), block, re.M):
                return int(re.search(r"^\s*Latency: (\d+) usec", block, re.M).group(1)) / 1e6
        raise RuntimeError("no sink %s in: %s" % (self.sink_name, listed))

    def heard_at(self, written_at=None):
        """When sound that a stream wrote at `written_at` (default: now)
        comes out of the sink, on time.monotonic()'s clock, as (earliest,
        latest): its latency after it was written, or, when it waits behind
        what the sink has mixed ahead, where that ends (the latency after
        the answer)."""
        asked = time.monotonic()
        latency = self.sink_latency()
        answered = time.monotonic()
        return (asked if written_at is None else written_at) + latency, answered + latency

    def wait_for_stream(self, since, timeout=10.0):
        """Until a stream plays to the sink (a sink input, not corked: the
        pulse sink's stream is made corked and starts with its first
        write); the last time none did (`since` when one did at once)."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            asked = time.monotonic()
            if any(not s["corked"] for s in self.streams()):
                return since
            since = asked
            time.sleep(0.01)
        raise RuntimeError("no stream reached the sink")

    def stream_nodes(self):
        """PipeWire's playback stream nodes, as pw-dump gives their info."""
        import json
        nodes = json.loads(subprocess.run(["pw-dump"], env=self.env, capture_output=True,
                                          text=True, check=True, timeout=30).stdout)
        return [n["info"] for n in nodes if n.get("type", "").endswith(":Node")
                and n["info"]["props"].get("media.class") == "Stream/Output/Audio"]

    def streams(self):
        """The server's playback streams, as {"corked": bool, "app": name}:
        its sink inputs; on PipeWire alone, its stream nodes, corked when
        the graph does not run them."""
        if self.kind == "pipewire_alone":
            return [{"corked": n["state"] != "running", "app": n["props"].get("application.name")}
                    for n in self.stream_nodes()]
        out = subprocess.run(["pactl", "list", "sink-inputs"], env=self.env, capture_output=True,
                             text=True, check=True, timeout=30).stdout
        found = []
        for block in out.split("Sink Input #")[1:]:
            corked = re.search(r"Corked: (yes|no)", block)
            app = re.search(r'application\.name = "([^"]*)"', block)
            found.append({"corked": bool(corked and corked.group(1) == "yes"),
                          "app": app and app.group(1)})
        return found

    def alive(self, name):
        p = self.procs.get(name)
        return p is not None and p.poll() is None

    def wait_ready(self, timeout, says):
        """Until `pactl info` says `says`, or, without the pulse front
        (`says` None), until WirePlumber has made `zb` the default sink."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for name, p in self.procs.items():
                if p.poll() is not None and name != "pipewire-pulse":
                    raise RuntimeError("%s exited: %s" % (name, self.read_logs()))
            if says is None:
                r = subprocess.run(["pw-metadata", "-n", "default", "0", "default.audio.sink"],
                                   env=self.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
                if r.returncode == 0 and b'"name":"zb"' in r.stdout:
                    return
            else:
                r = subprocess.run(["pactl", "info"], env=self.env, stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL)
                if r.returncode == 0 and says.encode() in r.stdout:
                    return
            time.sleep(0.02)
        raise RuntimeError("%s did not come up: %s" % (self.kind, self.read_logs()))

    def read_logs(self):
        out = []
        for name, log in self.logs.items():
            log.flush()
            with open(log.name, "rb") as f:
                out.append("[%s] %s" % (name, f.read().decode(errors="replace")[-3000:]))
        return "\n".join(out)

    def daemons(self):
        """The processes that are the server proper: the one the clients
        reach, and for PipeWire the graph behind it."""
        names = {"pulseaudio": ["pulseaudio"], "pipewire": ["pipewire", "wireplumber", "pipewire-pulse"],
                 "pipewire_alone": ["pipewire", "wireplumber"]}[self.kind]
        return [self.procs[n] for n in names if self.alive(n)]

    def kill_hard(self):
        """The server dies at once, as a crashed daemon would."""
        for p in self.daemons():
            os.kill(p.pid, signal.SIGKILL)
            p.wait()

    def pause(self):
        for p in self.daemons():
            os.kill(p.pid, signal.SIGSTOP)

    def resume(self):
        for p in self.daemons():
            os.kill(p.pid, signal.SIGCONT)

    def stop(self):
        for name, p in reversed(list(self.procs.items())):
            if p.poll() is None:
                os.kill(p.pid, signal.SIGCONT)
                os.kill(p.pid, signal.SIGTERM)
                try:
                    p.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    os.kill(p.pid, signal.SIGKILL)
                    p.wait()
        for log in self.logs.values():
            log.close()
        self.dir.cleanup()


def paths(kind):
    """The ways a run reaches the server: (ZINGBAT_AUDIO, SDL_AUDIODRIVER),
    SDL through each of its drivers that this server answers natively.
    PipeWire alone is reached by PipeWire's own clients only: the PipeWire
    sink (SDL's pipewire driver is tested beside the pulse front)."""
    if kind == "pipewire_alone":
        return (("pipewire", None),)
    sdl = ("pulseaudio",) if kind == "pulseaudio" else ("pulseaudio", "pipewire")
    return (("pulse", None),) + tuple(("sdl", d) for d in sdl)


def native_sink(kind):
    """ZINGBAT_AUDIO's word for the sink that speaks this server's own
    protocol."""
    return "pipewire" if kind == "pipewire_alone" else "pulse"


def client_env(server, sink=None, driver=None):
    sink = sink or native_sink(server.kind)
    env = dict(server.env)
    env["ZINGBAT_AUDIO"] = sink
    if driver:
        env["SDL_AUDIODRIVER"] = driver
    # SDL's own leak in its sound-server hot-plug threads, not ours.
    env["LSAN_OPTIONS"] = "suppressions=%s:print_suppressions=0" % os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "lsan.supp")
    return env


def on_each_server(cls):
    """Turns a TestCase that uses `self.kind` into one class per server
    (`Name_pulseaudio`, `Name_pipewire`), the server its one parameter."""
    import sys
    module = sys.modules[cls.__module__]
    for kind in kinds():
        setattr(module, "%s_%s" % (cls.__name__, kind), type(
            "%s_%s" % (cls.__name__, kind), (cls, unittest.TestCase), {"kind": kind}))
    return None  # the unparametrised class is not a test of its own


class Recorder:
    """The default sink's monitor recorded, raw 32-bit float mono at the
    sink's own rate (no second resampling): parec through the pulse front,
    pw-record on PipeWire alone. A short latency: with the default
    fragments data is lost at the stop. On PipeWire the graph runs at the
    shortest cycle any client asks for, so the recorder asks for no less
    than the graph's stock cycle (1024 samples): at 10 ms it would make the
    whole graph cycle every 5.3 ms, a low-latency desktop rather than a
    stock one (ZB_REC_LATENCY_MS=10 measures that one)."""

    def __init__(self, server, path):
        self.server = server
        self.path = path
        self.rate = server.rate
        self.out = open(path, "wb")
        latency = os.environ.get("ZB_REC_LATENCY_MS",
                                 "10" if server.kind == "pulseaudio" else "40")
        if server.kind == "pipewire_alone":
            cmd = ["pw-record", "-P", "{ stream.capture.sink = true }", "--target", "zb",
                   "--latency", latency + "ms", "--format", "f32", "--rate", str(self.rate),
                   "--channels", "1", "-"]
        else:
            cmd = ["parec", "--latency-msec=" + latency, "--device=@DEFAULT_MONITOR@",
                   "--format=float32le", "--rate=%d" % self.rate, "--channels=1", "--raw"]
        self.proc = subprocess.Popen(cmd, env=server.env, stdin=subprocess.DEVNULL,
                                     stdout=self.out, stderr=subprocess.PIPE)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            if self.recording():
                return
            if self.proc.poll() is not None:
                break
            time.sleep(0.02)
        raise RuntimeError("the recorder did not start: " +
                           self.proc.stderr.read().decode(errors="replace"))

    def recording(self):
        """The server lists the recording stream; on PipeWire alone, the
        graph has handed it its first cycle (a linked recorder runs the
        sink)."""
        if self.server.kind == "pipewire_alone":
            return os.path.getsize(self.path) > 0
        r = subprocess.run(["pactl", "list", "short", "source-outputs"], env=self.server.env,
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        return bool(r.stdout.strip())

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGINT)
            try:
                self.proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc.stderr.close()
        self.out.close()
