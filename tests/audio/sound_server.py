"""A private PulseAudio daemon for one test: only a null sink `zb` (48 kHz,
mono) and the native protocol on a socket in a temporary directory; no
D-Bus, no default.pa, no autospawn. Runs as root too (CI)."""

import os
import signal
import subprocess
import tempfile
import time


class PulseServer:
    def __init__(self):
        self.dir = tempfile.TemporaryDirectory(prefix="zb_pulse_")
        root = self.dir.name
        os.makedirs(os.path.join(root, "run", "pulse"), mode=0o700)
        os.makedirs(os.path.join(root, "home"))
        # Everything a client or the daemon looks at points into `root`.
        self.env = dict(os.environ)
        self.env.update({
            "XDG_RUNTIME_DIR": os.path.join(root, "run"),
            "PULSE_RUNTIME_PATH": os.path.join(root, "run", "pulse"),
            "HOME": os.path.join(root, "home"),
            "XDG_CONFIG_HOME": os.path.join(root, "home", ".config"),
            "PULSE_SERVER": "unix:" + os.path.join(root, "run", "pulse", "native"),
        })
        self.env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        self.proc = None
        self.log_path = os.path.join(root, "pulseaudio.log")

    def start(self, timeout=10.0):
        # -n: no default.pa; norewinds=1: a fresh null sink otherwise plays
        # nothing for about 2 s and splices the first cycles.
        cmd = ["pulseaudio", "-n", "--daemonize=no", "--system=no", "--use-pid-file=no",
               "--exit-idle-time=-1", "--realtime=no", "--high-priority=no",
               "--log-target=stderr",
               "-L", "module-null-sink sink_name=zb rate=48000 channels=1 norewinds=1",
               "-L", "module-native-protocol-unix"]
        self.log = open(self.log_path, "wb")
        self.proc = subprocess.Popen(cmd, env=self.env, stdin=subprocess.DEVNULL,
                                     stdout=self.log, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                raise RuntimeError("pulseaudio exited: " + self.read_log())
            if subprocess.run(["pactl", "info"], env=self.env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode == 0:
                return
            time.sleep(0.02)
        raise RuntimeError("pulseaudio did not come up: " + self.read_log())

    def read_log(self):
        self.log.flush()
        with open(self.log_path, "rb") as f:
            return f.read().decode(errors="replace")

    def kill_hard(self):
        """The server dies at once, as a crashed or unplugged device would."""
        if self.proc and self.proc.poll() is None:
            os.kill(self.proc.pid, signal.SIGKILL)
            self.proc.wait()

    def stop(self):
        if self.proc and self.proc.poll() is None:
            os.kill(self.proc.pid, signal.SIGTERM)
            try:
                self.proc.wait(timeout=5)  # it takes about 2 s to exit
            except subprocess.TimeoutExpired:
                os.kill(self.proc.pid, signal.SIGKILL)
                self.proc.wait()
        if self.proc:
            self.log.close()
        self.dir.cleanup()


class Recorder:
    """parec on the null sink's monitor, raw 32-bit float mono at 48 kHz.
    A short latency: with the default fragments data is lost at the stop."""

    def __init__(self, server, path):
        self.server = server
        self.path = path
        self.out = open(path, "wb")
        self.proc = subprocess.Popen(
            ["parec", "--latency-msec=10", "--device=zb.monitor", "--format=float32le",
             "--rate=48000", "--channels=1", "--raw"],
            env=server.env, stdin=subprocess.DEVNULL, stdout=self.out, stderr=subprocess.PIPE)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:  # until the server lists the recording stream
            r = subprocess.run(["pactl", "list", "short", "source-outputs"], env=server.env,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            if r.stdout.strip():
                return
            if self.proc.poll() is not None:
                break
            time.sleep(0.02)
        raise RuntimeError("parec did not start: " + self.proc.stderr.read().decode(errors="replace"))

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
