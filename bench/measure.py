#!/usr/bin/env python3
"""Running costs of tonegrid, and of cava on the same samples when it is installed.

Each program runs on a pseudo-terminal of 80 x 50 (TERM=tmux-256color) that
this script drains and timestamps, with 11000 Hz mono samples:
  - pink noise, every program at once (side by side, so that the machine's
    other work weighs on each alike): processor time, wake-ups per pass
    (frame), system calls per second and bytes per second to the terminal;
  - a sine sweep: bytes per second;
  - tone bursts after silence: the time from a burst's start in the sound to
    the first bar drawn for it; and again through a private PulseAudio
    server, every program recording one sink at once, tonegrid in its level
    view (bench/measure_pulse.py).
tonegrid reads the samples from a file, paced in real time from its first
recording; cava reads them from a FIFO that this script writes in real time
in 10 ms pieces of interleaved stereo (the same sample twice), each when
its last sample is due.

  bench/measure.py [--seconds N] [--tonegrid BIN [--label NAME]]... [--no-cava]
"""
import argparse
import array
import math
import os
import pty
import random
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time
import fcntl
import wave

from measure_pulse import measure_pulse_latency, tonegrid_env

RATE = 11000
PASS_SAMPLES = 274  # one recording of tonegrid
BURST_PERIOD, BURST_SILENCE = 2.0, 1.5  # seconds: silence, then a tone


def write_wav(path, samples):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(array.array("h", samples).tobytes())


def pink_noise(seconds, seed=17):
    # Paul Kellet's refined filter over white noise.
    rnd = random.Random(seed)
    b = [0.0] * 7
    out = []
    for _ in range(int(seconds * RATE)):
        white = rnd.uniform(-1, 1)
        b[0] = 0.99886 * b[0] + white * 0.0555179
        b[1] = 0.99332 * b[1] + white * 0.0750759
        b[2] = 0.96900 * b[2] + white * 0.1538520
        b[3] = 0.86650 * b[3] + white * 0.3104856
        b[4] = 0.55000 * b[4] + white * 0.5329522
        b[5] = -0.7616 * b[5] - white * 0.0168980
        v = b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + white * 0.5362
        b[6] = white * 0.115926
        out.append(max(-32767, min(32767, int(v * 0.11 * 32767))))
    return out


def sine_sweep(seconds, f0=100.0, f1=5000.0):
    out, phase, n = [], 0.0, int(seconds * RATE)
    for i in range(n):
        f = f0 * (f1 / f0) ** (i / n)
        phase += 2 * math.pi * f / RATE
        out.append(int(0.5 * 32767 * math.sin(phase)))
    return out


def tone_bursts(periods):
    out = []
    for _ in range(periods):
        out += [0] * int(BURST_SILENCE * RATE)
        n = int((BURST_PERIOD - BURST_SILENCE) * RATE)
        out += [int(0.5 * 32767 * math.sin(2 * math.pi * 1000 * i / RATE)) for i in range(n)]
    return out


class Task:
    """Per-process figures from /proc, summed over its threads."""

    def __init__(self, pid):
        self.pid = pid

    def sample(self):
        run_ns, switches = 0, 0
        base = f"/proc/{self.pid}/task"
        for tid in os.listdir(base):
            try:
                with open(f"{base}/{tid}/schedstat") as f:
                    run_ns += int(f.read().split()[0])
                with open(f"{base}/{tid}/status") as f:
                    for line in f:
                        if line.startswith("voluntary_ctxt_switches"):  # each a sleep and its wake-up
                            switches += int(line.split()[1])
            except (FileNotFoundError, ProcessLookupError):
                pass
        return run_ns, switches


class Session:
    """A program on a pseudo-terminal whose output is timestamped as it comes."""

    def __init__(self, argv, env, cwd):
        pid, fd = pty.fork()
        if pid == 0:
            os.chdir(cwd)
            os.execve(argv[0], argv, env)
        self.pid, self.fd = pid, fd
        fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 50, 80, 0, 0))
        self.chunks = []  # (time, bytes)
        self.lock = threading.Lock()
        self.done = False
        self.reader = threading.Thread(target=self._drain, daemon=True)
        self.reader.start()

    def _drain(self):
        while not self.done:
            r, _, _ = select.select([self.fd], [], [], 0.1)
            if not r:
                continue
            try:
                data = os.read(self.fd, 65536)
            except OSError:
                break
            if not data:
                break
            t = time.monotonic()
            with self.lock:
                self.chunks.append((t, data))

    def bytes_between(self, t0, t1):
        with self.lock:
            return sum(len(d) for t, d in self.chunks if t0 <= t < t1)

    def stop(self, keys):
        try:
            os.write(self.fd, keys)
        except OSError:
            pass
        for _ in range(50):
            if os.waitpid(self.pid, os.WNOHANG)[0] != 0:
                break
            time.sleep(0.1)
        else:
            os.kill(self.pid, signal.SIGKILL)
            os.waitpid(self.pid, 0)
        self.done = True
        self.reader.join(1)
        os.close(self.fd)


def count_syscalls(pid, seconds):
    """System calls of every thread of `pid` in `seconds`: perf, else strace."""
    if shutil.which("perf"):
        r = subprocess.run(["perf", "stat", "-x,", "-e", "raw_syscalls:sys_enter", "-p", str(pid),
                            "--", "sleep", str(seconds)], capture_output=True, text=True)
        for line in r.stderr.splitlines():
            fields = line.split(",")
            if len(fields) > 2 and "sys_enter" in fields[2] and fields[0].isdigit():
                return int(fields[0]), "perf"
    if shutil.which("strace"):
        out = tempfile.mktemp()
        p = subprocess.Popen(["strace", "-c", "-f", "-p", str(pid), "-o", out],
                             stderr=subprocess.DEVNULL)
        time.sleep(seconds)
        p.send_signal(signal.SIGINT)
        p.wait()
        with open(out) as f:
            for line in f:
                if line.rstrip().endswith("total"):
                    os.unlink(out)
                    return int(line.split()[3]), "strace"
    return None, None


class Program:
    """How to run one program on a given recording."""

    def __init__(self, name, work):
        self.name, self.work = name, work

    def start(self, wav):
        raise NotImplementedError

    def passes_per_second(self):
        raise NotImplementedError

    def stream_start(self, session):
        raise NotImplementedError


class Tonegrid(Program):
    BAR_GLYPHS = ("\u2588".encode(), "\u2584".encode())

    def __init__(self, name, work, binary, root):
        super().__init__(name, work)
        self.binary, self.root = binary, root

    def start(self, wav):
        run = tempfile.mkdtemp(dir=self.work)
        os.makedirs(f"{run}/sound/drv")
        with open(f"{run}/sound/drv/CT-VOICE.DRV", "w") as f:
            f.write("version 2.10\ntype 6\nblaster A220 I5 D1 H5 T6\n")
            for s in (1, 2, 3):
                f.write(f"source {s} file {wav}\n")
            f.write("output none\n")
        shutil.copy(f"{self.root}/demo/demo.scn", f"{run}/demo.scn")
        env = dict(os.environ, TERM="tmux-256color", SOUND=f"{run}/sound",
                   BLASTER="A220 I5 D1 H5 T6", LANG="C.UTF-8", LC_ALL="C.UTF-8")
        return Session([self.binary, "demo.scn"], env, run)

    def passes_per_second(self):
        return RATE / PASS_SAMPLES

    def stream_start(self, session):
        # The first recording starts in the pass that draws the picture,
        # just before it is sent.
        with session.lock:
            for t, d in session.chunks:
                if b"Sound Analysis" in d:
                    return t
        return None

    def start_pulse(self, server):
        """The level view, recording the server's sink as --sound-setup sets it up."""
        run = tempfile.mkdtemp(dir=self.work)
        shutil.copy(f"{self.root}/demo/demo.scn", f"{run}/demo.scn")
        env = tonegrid_env(self.binary, run, server)
        env.update(TERM="tmux-256color", LANG="C.UTF-8", LC_ALL="C.UTF-8")
        return Session([self.binary, "--view", "level", "demo.scn"], env, run)

    def stop(self, session):
        session.stop(b"\x1b")


class Cava(Program):
    BAR_GLYPHS = tuple(chr(c).encode() for c in range(0x2581, 0x2589))

    def __init__(self, name, work):
        super().__init__(name, work)
        self.feeders = []

    def start(self, wav):
        run = tempfile.mkdtemp(dir=self.work)
        fifo = f"{run}/fifo"
        os.mkfifo(fifo)
        with open(f"{run}/config", "w") as f:
            f.write("[general]\nframerate = 40\nbars = 32\nhigher_cutoff_freq = 5400\n"
                    f"[input]\nmethod = fifo\nsource = {fifo}\nsample_rate = {RATE}\n"
                    "sample_bits = 16\n[output]\nmethod = ncurses\nchannels = mono\n")
        env = dict(os.environ, TERM="tmux-256color", LANG="C.UTF-8", LC_ALL="C.UTF-8")
        session = Session([shutil.which("cava"), "-p", f"{run}/config"], env, run)
        with wave.open(wav) as w:
            mono = array.array("h", w.readframes(w.getnframes()))
        # cava's FIFO input is interleaved stereo: the same sample left and right.
        stereo = array.array("h", bytes(4 * len(mono)))
        stereo[0::2] = mono
        stereo[1::2] = mono
        samples = stereo.tobytes()
        session.fifo_start = None
        stop = threading.Event()

        def feed():
            out = os.open(fifo, os.O_WRONLY)  # waits for cava to open it
            piece = RATE // 100 * 4
            start = time.monotonic()
            session.fifo_start = start
            k = 0
            while not stop.is_set():
                due = start + (k + 1) / 100
                delay = due - time.monotonic()
                if delay > 0:
                    time.sleep(delay)
                off = (k * piece) % len(samples)
                chunk = samples[off:off + piece]
                try:
                    os.write(out, chunk)
                except OSError:
                    break
                k += 1
            os.close(out)

        t = threading.Thread(target=feed, daemon=True)
        t.start()
        self.feeders.append((stop, t))
        return session

    def start_pulse(self, server):
        run = tempfile.mkdtemp(dir=self.work)
        with open(f"{run}/config", "w") as f:
            f.write("[general]\nframerate = 40\nbars = 32\nhigher_cutoff_freq = 5400\n"
                    "[input]\nmethod = pulse\nsource = tgsink.monitor\n"
                    "[output]\nmethod = ncurses\nchannels = mono\n")
        env = dict(os.environ, TERM="tmux-256color", LANG="C.UTF-8", LC_ALL="C.UTF-8",
                   **server.env())
        return Session([shutil.which("cava"), "-p", f"{run}/config"], env, run)

    def passes_per_second(self):
        return 40.0

    def stream_start(self, session):
        return session.fifo_start

    def stop(self, session):
        session.stop(b"q")
        for stop, t in self.feeders:
            stop.set()
        self.feeders = []


def measure_loads(progs, wav, seconds, warm=3.0):
    """The load figures of every program, all running at once on the same
    samples, so that what else the machine does weighs on each alike."""
    sessions = [p.start(wav) for p in progs]
    time.sleep(warm)
    tasks = [Task(s.pid) for s in sessions]
    before = [t.sample() for t in tasks]
    t0 = time.monotonic()
    time.sleep(seconds)
    after = [t.sample() for t in tasks]
    t1 = time.monotonic()
    # Counted afterwards, so that the counting costs nothing above.
    call_secs = min(seconds, 10.0)
    counts = [None] * len(progs)

    def count(i):
        counts[i] = count_syscalls(sessions[i].pid, call_secs)

    counters = [threading.Thread(target=count, args=(i,)) for i in range(len(progs))]
    for c in counters:
        c.start()
    for c in counters:
        c.join()
    for p, s in zip(progs, sessions):
        p.stop(s)
    el = t1 - t0
    results = []
    for p, s, (run0, sw0), (run1, sw1), (calls, how) in zip(progs, sessions, before, after, counts):
        results.append({
            "cpu": 100.0 * (run1 - run0) / 1e9 / el,
            "wakeups": (sw1 - sw0) / el / p.passes_per_second(),
            "syscalls": calls / call_secs if calls is not None else None,
            "syscalls_by": how,
            "bytes": s.bytes_between(t0, t1) / el,
        })
    return results


def measure_bytes(prog, wav, seconds, warm=3.0):
    s = prog.start(wav)
    time.sleep(warm)
    t0 = time.monotonic()
    time.sleep(seconds)
    t1 = time.monotonic()
    prog.stop(s)
    return s.bytes_between(t0, t1) / (t1 - t0)


def measure_latency(prog, wav, periods):
    s = prog.start(wav)
    time.sleep(periods * BURST_PERIOD + 0.5)
    start = prog.stream_start(s)
    prog.stop(s)
    if start is None:
        return None
    with s.lock:
        chunks = list(s.chunks)
    delays = []
    for k in range(1, periods):  # the first burst comes before warm-up ends
        onset = start + k * BURST_PERIOD + BURST_SILENCE
        for t, d in chunks:
            if t >= onset - 0.005 and any(g in d for g in prog.BAR_GLYPHS):
                delays.append(1000.0 * (t - onset))
                break
    if not delays:
        return None
    delays.sort()
    return delays[len(delays) // 2]


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--seconds", type=float, default=30)
    ap.add_argument("--tonegrid", action="append", default=[])
    ap.add_argument("--label", action="append", default=[])
    ap.add_argument("--no-cava", action="store_true")
    args = ap.parse_args()
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    binaries = args.tonegrid or [f"{root}/build/tonegrid"]
    labels = args.label + [f"tonegrid{i + 1}" for i in range(len(args.label), len(binaries))]
    if len(binaries) == 1 and not args.label:
        labels = ["tonegrid"]
    work = tempfile.mkdtemp(prefix="tg-measure-")
    try:
        wavs = {}
        for name, samples in (("pink", pink_noise(20)), ("sweep", sine_sweep(10)),
                              ("bursts", tone_bursts(12))):
            wavs[name] = f"{work}/{name}.wav"
            write_wav(wavs[name], samples)
        progs = [Tonegrid(label, work, os.path.abspath(b), root) for label, b in zip(labels, binaries)]
        if not args.no_cava and shutil.which("cava"):
            progs.append(Cava("cava", work))
        elif not args.no_cava:
            print("cava is not installed: tonegrid alone")
        secs = args.seconds
        results = {}
        print("measuring the load of " + ", ".join(p.name for p in progs) + " side by side ...",
              file=sys.stderr, flush=True)
        for p, r in zip(progs, measure_loads(progs, wavs["pink"], secs)):
            results[p.name] = r
        for p in progs:
            print(f"measuring {p.name}'s bytes and latency ...", file=sys.stderr, flush=True)
            results[p.name]["sweep_bytes"] = measure_bytes(p, wavs["sweep"], secs / 2)
            results[p.name]["latency"] = measure_latency(p, wavs["bursts"], 12)

        print("measuring the latency through PulseAudio side by side ...", file=sys.stderr,
              flush=True)
        starters = {p.name: (p.start_pulse, p.BAR_GLYPHS, b"\x1b" if isinstance(p, Tonegrid) else b"q")
                    for p in progs}
        for name, ms in measure_pulse_latency(starters, wavs["bursts"], 12, work, BURST_PERIOD,
                                              BURST_SILENCE).items():
            results[name]["pulse_latency"] = ms

        def fmt(v, f):
            return "-" if v is None else f.format(v)

        rows = [
            ("CPU, % of one core (pink noise)", "cpu", "{:.2f}"),
            ("wake-ups per pass (cava: frame)", "wakeups", "{:.2f}"),
            ("system calls per second", "syscalls", "{:.0f}"),
            ("bytes per second, pink noise", "bytes", "{:.0f}"),
            ("bytes per second, sine sweep", "sweep_bytes", "{:.0f}"),
            ("sound-to-bar latency, ms (median)", "latency", "{:.0f}"),
            ("  through PulseAudio (level view)", "pulse_latency", "{:.0f}"),
        ]
        names = list(results)
        width = max(12, *(len(n) for n in names))
        print(f"{'':36}" + "".join(f"{n:>{width + 2}}" for n in names))
        for title, key, f in rows:
            print(f"{title:36}" + "".join(f"{fmt(results[n][key], f):>{width + 2}}" for n in names))
        if "cava" in results:
            c = results["cava"]
            for n in names[:-1]:
                r = results[n]
                ratio = lambda k: (r[k] / c[k]) if r[k] is not None and c[k] else None
                print(f"{n} / cava: CPU {fmt(ratio('cpu'), '{:.2f}')}, "
                      f"bytes (pink) {fmt(ratio('bytes'), '{:.2f}')}, "
                      f"bytes (sweep) {fmt(ratio('sweep_bytes'), '{:.2f}')}, "
                      f"system calls {fmt(ratio('syscalls'), '{:.2f}')}")
        how = {r["syscalls_by"] for r in results.values() if r["syscalls_by"]}
        print(f"({secs:.0f} s a figure; 80 x 50 pseudo-terminal, TERM=tmux-256color, {RATE} Hz; "
              f"system calls counted by {', '.join(sorted(how)) or 'nothing (no perf or strace)'})")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
