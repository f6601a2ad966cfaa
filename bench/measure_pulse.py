"""Sound-to-bar latency through a private PulseAudio server, side by side.

One null sink; its monitor is what every program records (tonegrid through
ALSA's default device with the driver file --sound-setup writes, cava with
its pulse input), all at once. The tone bursts are played into the sink by
pacat, fed in 10 ms pieces each when its last sample is due, so a burst's
onset is known to within a piece; what the server adds on the way is the
same for every program.
"""
import os
import re
import shutil
import signal
import subprocess
import threading
import time
import wave

PIECE_SECONDS = 0.01


class PulseServer:
    def __init__(self, work):
        self.home, self.runtime = f"{work}/pa-home", f"{work}/pa-run"
        os.makedirs(self.home)
        os.makedirs(f"{self.runtime}/pulse")
        os.chmod(self.runtime, 0o700)
        self.socket = f"{self.runtime}/pulse/native"
        self.script = f"{work}/pa.pa"
        with open(self.script, "w") as f:
            f.write(f"load-module module-native-protocol-unix auth-anonymous=1 socket={self.socket}\n"
                    "load-module module-null-sink sink_name=tgsink\n"
                    "set-default-sink tgsink\nset-default-source tgsink.monitor\n")
        self.log = open(f"{work}/pa.log", "w")
        self.proc = None

    def env(self):
        return {"HOME": self.home, "XDG_RUNTIME_DIR": self.runtime,
                "PULSE_SERVER": f"unix:{self.socket}"}

    def start(self):
        if not (shutil.which("pulseaudio") and shutil.which("pactl") and shutil.which("pacat")):
            return False
        env = dict(os.environ, **self.env())
        self.proc = subprocess.Popen(
            ["pulseaudio", "-n", "-F", self.script, "--daemonize=no", "--exit-idle-time=-1",
             "--use-pid-file=no", "--disable-shm=yes", "--realtime=no", "--high-priority=no",
             "--log-target=stderr"], env=env, stdin=subprocess.DEVNULL, stdout=self.log,
            stderr=self.log, start_new_session=True)
        for _ in range(100):
            if subprocess.run(["pactl", "info"], env=env, capture_output=True).returncode == 0:
                return True
            if self.proc.poll() is not None:
                return False
            time.sleep(0.05)
        return False

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.log.close()


def tonegrid_env(binary, run, server):
    """The environment a new user's --sound-setup gives, on this server."""
    env = dict(os.environ, **server.env())
    out = subprocess.run([binary, "--sound-setup", "sound"], cwd=run, env=env,
                         capture_output=True, text=True, check=True).stdout
    for name, value in re.findall(r'^export (\w+)="?([^"\n]*)"?$', out, re.M):
        env[name] = value.strip("'")
    if not os.path.isabs(env["SOUND"]):
        env["SOUND"] = os.path.join(run, env["SOUND"])
    return env


def play(wav, server, stop):
    """Plays wav into the sink in real time; returns the time of its first sample."""
    with wave.open(wav) as w:
        rate, samples = w.getframerate(), w.readframes(w.getnframes())
    p = subprocess.Popen(["pacat", "--playback", "--raw", "--format=s16le", f"--rate={rate}",
                          "--channels=1", "--latency-msec=10", "--device=tgsink"],
                         env=dict(os.environ, **server.env()), stdin=subprocess.PIPE,
                         stderr=subprocess.DEVNULL)
    piece = int(rate * PIECE_SECONDS) * 2
    started = {}

    def feed():
        start = time.monotonic()
        started["t"] = start
        k = 0
        while not stop.is_set() and k * piece < len(samples):
            delay = start + (k + 1) * PIECE_SECONDS - time.monotonic()
            if delay > 0:
                time.sleep(delay)
            try:
                p.stdin.write(samples[k * piece:(k + 1) * piece])
                p.stdin.flush()
            except OSError:
                break
            k += 1
        p.send_signal(signal.SIGTERM)

    t = threading.Thread(target=feed, daemon=True)
    t.start()
    while "t" not in started:
        time.sleep(0.001)
    return started["t"], t, p


def measure_pulse_latency(starters, wav, periods, work, burst_period, burst_silence):
    """Median latency (ms) of each program, all recording one sink at once.

    starters: name -> (function(server) -> Session, glyphs, stop keys)."""
    server = PulseServer(work)
    results = {name: None for name in starters}
    if not server.start():
        server.stop()
        return results
    sessions = {}
    try:
        for name, (start, _, _) in starters.items():
            sessions[name] = start(server)
        time.sleep(3.0)  # every program recording, its screen drawn
        stop = threading.Event()
        t0, feeder, player = play(wav, server, stop)
        time.sleep(periods * burst_period + 0.5)
        stop.set()
        feeder.join(2)
        player.wait(5)
    finally:
        for name, s in sessions.items():
            s.stop(starters[name][2])
        server.stop()
    for name, s in sessions.items():
        glyphs = starters[name][1]
        with s.lock:
            chunks = list(s.chunks)
        delays = []
        for k in range(1, periods):
            onset = t0 + k * burst_period + burst_silence
            for t, d in chunks:
                if t >= onset - 0.005 and any(g in d for g in glyphs):
                    delays.append(1000.0 * (t - onset))
                    break
        if delays:
            delays.sort()
            results[name] = delays[len(delays) // 2]
    return results
