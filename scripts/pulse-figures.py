#!/usr/bin/python3
"""Figures of the sound path through a real sound server, side by side in one
run on one private sound server with its stock sink, as the audio tests
start it (PulseAudio; PipeWire with ZB_SOUND_SERVERS=pipewire; PipeWire
alone with ZB_SOUND_SERVERS=pipewire_alone), for docs/PERFORMANCE.md:

  - playback CPU and wake-ups of zingbat-render --play through each sink
    that speaks to the server (the sound server sink, the PipeWire sink)
    against the server's own player of the same audio (a WAV render of the
    same run): paplay --latency-msec=40 through the pulse protocol,
    pw-play --latency=40ms through PipeWire's, with zingbat's CPU as a
    ratio of the player's; and the server CPU and wake-ups each stream
    causes when it plays alone (the idle server's own share taken out);
  - unheard sound (bench_pulse_unheard);
  - drift of a 60 s counted run: recording against render, starts aligned;
  - dropouts in 6 plays with four busy loops on the client's two cores, on
    every path to the server (the sound server sink, SDL's drivers for it);
  - CPU and wake-ups of a 15 s POUNCE wait;
  - wake-ups of zingbat, zingbat-render --play and paplay --latency-msec=40
    playing at the same time on the one server.

The server runs on core 1, the clients on cores 2-3 (cores 0-3 are kept
free of other work on the machine this was measured on); ZB_SERVER_CORES
and ZB_CLIENT_CORES (comma-separated) choose others.

  scripts/pulse-figures.py BUILD_DIR [PART...]
      BUILD_DIR/src holds the programs, BUILD_DIR/bench bench_pulse_unheard
      and BUILD_DIR/tests/python the sound path's module (a build with the
      tests, as the default is, and with ZB_BENCH=ON);
      PART is one of cpu, unheard, drift, load, pounce, wakeups (default: all) or cpu60 (the
      CPU comparison over 60 s)
"""
import os
import subprocess
import sys
import tempfile
import time
import wave

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "bench"))
sys.path.insert(0, os.path.join(BUILD, "tests", "python"))
sys.path.insert(0, os.path.join(ROOT, "tests", "audio"))
sys.path.insert(0, os.path.join(ROOT, "tests", "pty"))
import zb_audio as za  # noqa: E402
from sound_server import SoundServer, Recorder, client_env, kinds, native_sink, paths  # noqa: E402

def cores(var, default):
    return {int(c) for c in os.environ.get(var, default).split(",")}


SERVER_CORE = cores("ZB_SERVER_CORES", "1")
CLIENT_CORES = cores("ZB_CLIENT_CORES", "2,3")
HZ = os.sysconf("SC_CLK_TCK")


def tasks(pid):
    return os.listdir("/proc/%d/task" % pid)


def cpu_ns(pid):
    """CPU time of all the process's threads, from schedstat (nanoseconds)."""
    total = 0
    for t in tasks(pid):
        try:
            with open("/proc/%d/task/%s/schedstat" % (pid, t)) as f:
                total += int(f.read().split()[0])
        except FileNotFoundError:
            pass
    return total


def switch_kinds(pid):
    """(voluntary, involuntary) context switches of all the process's threads."""
    kinds = [0, 0]
    for t in tasks(pid):
        try:
            with open("/proc/%d/task/%s/status" % (pid, t)) as f:
                for line in f:
                    if line.startswith("voluntary_ctxt_switches"):
                        kinds[0] += int(line.split()[1])
                    elif line.startswith("nonvoluntary_ctxt_switches"):
                        kinds[1] += int(line.split()[1])
        except FileNotFoundError:
            pass
    return tuple(kinds)


def switches(pid):
    return sum(switch_kinds(pid))


def pin_all(pid, cores):
    for t in tasks(pid):
        try:
            os.sched_setaffinity(int(t), cores)
        except OSError:
            pass


def server_cpu_ns(server):
    return sum(cpu_ns(p.pid) for p in server.daemons())


def server_switches(server):
    return sum(switches(p.pid) for p in server.daemons())


def run_measured(cmd, env, cores=CLIENT_CORES, server=None):
    """Runs cmd to its end; returns (wall s, client CPU s, client wake-ups,
    server CPU s, server wake-ups) over the run."""
    s_cpu0 = server_cpu_ns(server) if server else 0
    s_sw0 = server_switches(server) if server else 0
    start = time.monotonic()
    p = subprocess.Popen(cmd, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, preexec_fn=lambda: os.sched_setaffinity(0, cores))
    _, status, ru = os.wait4(p.pid, 0)
    wall = time.monotonic() - start
    err = p.stderr.read().decode(errors="replace")
    p.stderr.close()
    p.returncode = os.waitstatus_to_exitcode(status)
    if p.returncode != 0:
        raise RuntimeError("%s failed: %s" % (cmd, err))
    s_cpu = (server_cpu_ns(server) - s_cpu0) / 1e9 if server else 0
    s_sw = server_switches(server) - s_sw0 if server else 0
    return wall, ru.ru_utime + ru.ru_stime, ru.ru_nvcsw + ru.ru_nivcsw, s_cpu, s_sw


def server_idle(server, seconds=5.0):
    c0, w0 = server_cpu_ns(server), server_switches(server)
    time.sleep(seconds)
    return (server_cpu_ns(server) - c0) / 1e9 / seconds, (server_switches(server) - w0) / seconds


def render_bin(build):
    return os.path.join(build, "src", "zingbat-render")


def wav_samples(path):
    with wave.open(path, "rb") as w:
        data = w.readframes(w.getnframes())
    import array
    a = array.array("h")
    a.frombytes(data)
    return [v / 32768.0 for v in a]


def playback_cpu(build, server, tmp, seconds=20.0, rounds=3):
    ticks = int(seconds * za.TIMER_HZ / za.TICK_PERIODS)
    run = ["--state", "1", "--ticks", str(ticks)]
    wav = os.path.join(tmp, "same.wav")
    subprocess.run([render_bin(build), *run, "--wav", wav], check=True)
    idle_cpu, idle_wake = server_idle(server)
    print("server alone, no stream: %.3f %% CPU, %.1f wake-ups/s" % (100 * idle_cpu, idle_wake))
    players = []  # (name, command, ZINGBAT_AUDIO)
    sinks = {"pulseaudio": ["pulse"], "pipewire": ["pulse", "pipewire"],
             "pipewire_alone": ["pipewire"]}[server.kind]
    for sink in sinks:
        players.append(("zingbat-render --play, %s sink" % sink,
                        [render_bin(build), "--play", *run], sink))
    if server.kind != "pipewire_alone":
        players.append(("paplay --latency-msec=40", ["paplay", "--latency-msec=40", wav], None))
    if server.kind != "pulseaudio":
        players.append(("pw-play --latency=40ms", ["pw-play", "--latency=40ms", wav], None))
    rows = {name: [] for name, _, _ in players}
    for _ in range(rounds):
        for name, cmd, sink in players:
            env = client_env(server, sink)
            wall, cpu, wake, s_cpu, s_wake = run_measured(cmd, env, server=server)
            rows[name].append((100 * cpu / wall, wake / wall,
                               100 * (s_cpu / wall - idle_cpu), s_wake / wall - idle_wake))
            time.sleep(1.0)
    print("%.0f s of the same audio (an endless run, --state 1), each stream alone:" % seconds)
    for name, r in rows.items():
        print("  %-38s client CPU %s %%, client wake-ups %s /s; server CPU it causes %s %%, "
              "server wake-ups it causes %s /s" % (
                  name, fmt([x[0] for x in r], 3), fmt([x[1] for x in r], 0),
                  fmt([x[2] for x in r], 3), fmt([x[3] for x in r], 0)))
    # Each zingbat sink's CPU as a ratio of the player of its own protocol,
    # round by round (the two ran one after the other in each round).
    for sink in sinks:
        mine = rows["zingbat-render --play, %s sink" % sink]
        ref = "pw-play --latency=40ms" if sink == "pipewire" else "paplay --latency-msec=40"
        print("  %s sink's client CPU against %s: %s" % (
            sink, ref, fmt([a[0] / b[0] for a, b in zip(mine, rows[ref])], 2)))


def fmt(values, digits):
    return "/".join("%.*f" % (digits, v) for v in values)


def unheard(build, server):
    out = subprocess.run([os.path.join(build, "bench", "bench_pulse_unheard"), "10"],
                         env=server.env, capture_output=True, text=True,
                         preexec_fn=lambda: os.sched_setaffinity(0, CLIENT_CORES))
    print((out.stdout + out.stderr).strip())


def counted_run_of(build, seconds):
    """The count of a counted run (--state 1) that lasts about `seconds`."""
    best = None
    for n in range(5, 200):
        out = subprocess.run([render_bin(build), "--state", "1", "--trace", "-", "--", str(n)],
                             capture_output=True, text=True).stdout.splitlines()
        end = int(out[-1].split()[0]) * za.TICK_PERIODS / za.TIMER_HZ
        if end >= seconds:
            return n, end
        best = (n, end)
    return best


def drift(build, server, tmp):
    n, length = counted_run_of(build, 60.0)
    args = ["--state", "1", "--", str(n)]
    wav = os.path.join(tmp, "run.wav")
    subprocess.run([render_bin(build), "--rate", str(server.rate), "--wav", wav, *args], check=True)
    raw = os.path.join(tmp, "run.raw")
    rec = Recorder(server, raw)
    run_measured([render_bin(build), "--play", *args], client_env(server))
    time.sleep(0.3)
    rec.stop()
    w = za.sound_runs(wav_samples(wav))
    r = za.sound_runs(za.read_f32(raw))
    rendered = w[-1][1] - w[0][0]
    recorded = r[-1][1] - r[0][0]
    print("drift of a %.1f s counted run (%d sounds): the recording's first onset to last end is "
          "%+.2f ms against the render's (%d and %d sound stretches)" % (
              length, n, (recorded - rendered) * 1000 / server.rate, len(r), len(w)))


def dropouts_under_load(build, server, tmp, plays=6):
    loops = []
    for core in sorted(CLIENT_CORES):
        for _ in range(2):
            loops.append(subprocess.Popen(["sh", "-c", "while :; do :; done"],
                                          preexec_fn=lambda c=core: os.sched_setaffinity(0, {c})))
    found = {}
    try:
        time.sleep(0.5)
        extra = (("pipewire", None),) if server.kind == "pipewire" else ()
        for sink, driver in paths(server.kind) + extra:
            name = "%s%s" % (sink, " (SDL's %s driver)" % driver if driver else "")
            found[name] = []
            for i in range(plays):
                raw = os.path.join(tmp, "load%d.raw" % i)
                rec = Recorder(server, raw)
                run_measured([render_bin(build), "--play", "--tone", "440:45.5", "--tone", "1000:45.5"],
                             client_env(server, sink, driver))
                time.sleep(0.3)
                rec.stop()
                x = za.read_f32(raw)
                runs = za.sound_runs(x)
                holes = za.holes(x, runs[0][0], runs[-1][1]) if runs else []
                found[name].append((len(runs), len(holes), sum(n for _, n in holes) * 1000 / rec.rate))
    finally:
        for p in loops:
            p.kill()
            p.wait()
    print("dropouts with four busy loops on the client's two cores, %s:" % server.kind)
    for name, plays_found in found.items():
        bad = sum(1 for runs, holes, _ in plays_found if runs != 1 or holes)
        print("  %-36s %d of %d plays had any (stretches, holes, ms dropped per play: %s)" % (
            name, bad, len(plays_found), plays_found))


def pounce_wait(build, server, seconds=15.0):
    from ptyutil import PtyRun
    env = client_env(server)
    run = PtyRun([os.path.join(build, "src", "zingbat"), "POUNCE"], env=env)
    try:
        pid = run.proc.pid
        pin_all(pid, CLIENT_CORES)
        time.sleep(1.0)
        c0, w0 = cpu_ns(pid), switches(pid)
        s0 = server_cpu_ns(server)
        time.sleep(seconds)
        cpu = (cpu_ns(pid) - c0) / 1e9
        wake = switches(pid) - w0
        s_cpu = (server_cpu_ns(server) - s0) / 1e9
        print("POUNCE wait, %.0f s: %.4f %% CPU, %.2f wake-ups/s (server meanwhile %.3f %% CPU)" % (
            seconds, 100 * cpu / seconds, wake / seconds, 100 * s_cpu / seconds))
        run.send(b"x")
        time.sleep(0.5)
        run.send(b"y")
        run.wait(60)
    finally:
        run.close()


def wakeups_side_by_side(build, server, tmp, seconds=10.0, rounds=3):
    """zingbat (in a pseudo-terminal, playing until a key), zingbat-render
    --play of an endless run and paplay-40 of a WAV, all three at once on the
    one server: each one's wake-ups a second (both kinds of context switches
    of all its threads, from /proc) over the same window, past the server's
    start of a stream."""
    from ptyutil import PtyRun
    wav = os.path.join(tmp, "long.wav")
    ticks = int((seconds + 8) * za.TIMER_HZ / za.TICK_PERIODS)
    subprocess.run([render_bin(build), "--state", "1", "--ticks", str(ticks), "--wav", wav],
                   check=True)
    env = client_env(server)
    env.pop("ZINGBAT_AUDIO")  # as a user runs it
    names = ("zingbat", "zingbat-render --play", "paplay --latency-msec=40")
    rows = {n: [] for n in names}
    for _ in range(rounds):
        run = PtyRun([os.path.join(build, "src", "zingbat")], env=env)
        others = [subprocess.Popen(cmd, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
                  for cmd in ([render_bin(build), "--play", "--state", "1", "--ticks", str(ticks)],
                              ["paplay", "--latency-msec=40", wav])]
        pids = [run.proc.pid] + [p.pid for p in others]
        try:
            for pid in pids:
                pin_all(pid, CLIENT_CORES)
            run.read_some(3.0)  # PulseAudio's null sink starts a stream after its 2 s block
            w0 = [switch_kinds(pid) for pid in pids]
            c0 = [cpu_ns(pid) for pid in pids]
            time.sleep(seconds)
            for name, pid, w, c in zip(names, pids, w0, c0):
                v, i = (b - a for a, b in zip(w, switch_kinds(pid)))
                rows[name].append(((v + i) / seconds, v / seconds, i / seconds,
                                   100 * (cpu_ns(pid) - c) / 1e9 / seconds))
        finally:
            run.send(b"x")
            run.wait(60)
            run.close()
            for p in others:
                p.kill()
                p.wait()
        time.sleep(1.0)
    print("wake-ups side by side on one %s server, %.0f s windows, %d rounds:" % (
        server.kind, seconds, rounds))
    for name, r in rows.items():
        print("  %-26s %s wake-ups/s (voluntary %s, involuntary %s), %s %% CPU" % (
            name, fmt([x[0] for x in r], 0), fmt([x[1] for x in r], 0), fmt([x[2] for x in r], 0),
            fmt([x[3] for x in r], 3)))


def main():
    build = BUILD
    os.environ["ZB_BIN_DIR"] = os.path.join(build, "src")
    only = sys.argv[2:]
    server = SoundServer(kinds()[0])
    server.start()
    try:
        for d in server.daemons():
            pin_all(d.pid, SERVER_CORE)
        with tempfile.TemporaryDirectory() as tmp:
            if not only or "cpu" in only:
                playback_cpu(build, server, tmp)
            if "cpu60" in only:  # start-up costs spread thinner
                playback_cpu(build, server, tmp, seconds=60.0, rounds=2)
            if (not only or "unheard" in only) and server.kind != "pipewire_alone":
                unheard(build, server)
            if not only or "drift" in only:
                drift(build, server, tmp)
            if not only or "load" in only:
                dropouts_under_load(build, server, tmp)
            if not only or "pounce" in only:
                pounce_wait(build, server)
            if not only or "wakeups" in only:
                wakeups_side_by_side(build, server, tmp)
    finally:
        server.stop()


if __name__ == "__main__":
    main()
