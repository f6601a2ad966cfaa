#!/usr/bin/env python3
"""Writes the demo's bundled recordings: three short scanner-like sounds,
8-bit unsigned mono WAV at 11025 samples per second, one per recording source
of demo/sound/drv/CT-VOICE.DRV. Standard library only; the output is the same
on every run.

    python3 tools/make-demo-sounds.py [OUTPUT-DIR]   (default demo/sound/rec)
"""
import math
import os
import random
import sys
import wave

RATE = 11025
SECONDS = 4.0
N = int(RATE * SECONDS)


def resonator(signal, freq, bandwidth):
    """Two-pole resonance at freq Hz: one formant of the vocal tract."""
    r = math.exp(-math.pi * bandwidth / RATE)
    a1 = 2 * r * math.cos(2 * math.pi * freq / RATE)
    a2 = -r * r
    gain = 1 - r
    y1 = y2 = 0.0
    out = []
    for x in signal:
        y = gain * x + a1 * y1 + a2 * y2
        out.append(y)
        y2, y1 = y1, y
    return out


def speech(rng):
    """Voiced syllables: a glottal buzz with a wandering pitch through three
    formants that step from vowel to vowel, with hissed consonants between."""
    vowels = [(730, 1090, 2440), (270, 2290, 3010), (300, 870, 2240),
              (530, 1840, 2480), (570, 840, 2410), (660, 1720, 2410)]
    out = [0.0] * N
    t = int(0.15 * RATE)
    while t < N - RATE // 10:
        length = int(rng.uniform(0.14, 0.26) * RATE)
        length = min(length, N - t)
        f1, f2, f3 = rng.choice(vowels)
        pitch = rng.uniform(105, 150)
        phase = 0.0
        buzz = []
        for i in range(length):
            f0 = pitch * (1 + 0.08 * math.sin(2 * math.pi * 3 * i / RATE))
            phase += f0 / RATE
            # A sawtooth-like glottal pulse, rich in harmonics.
            buzz.append(1.0 - 2 * (phase % 1.0))
        voiced = [a + 0.6 * b + 0.3 * c for a, b, c in zip(
            resonator(buzz, f1, 90), resonator(buzz, f2, 110), resonator(buzz, f3, 160))]
        for i in range(length):
            env = math.sin(math.pi * i / length) ** 0.7
            out[t + i] += env * voiced[i]
        t += length
        if rng.random() < 0.45:  # a hissed consonant
            hiss = min(int(rng.uniform(0.05, 0.09) * RATE), N - t)
            prev = 0.0
            for i in range(hiss):
                x = rng.uniform(-1, 1)
                out[t + i] += 0.25 * (x - prev) * math.sin(math.pi * i / hiss)
                prev = x
            t += hiss
        t += int(rng.uniform(0.02, 0.12) * RATE)  # the gap between syllables
    return out


def tones(rng):
    """A two-tone sequential page (853.2 Hz, then 1433.4 Hz), then touch-tone
    pairs, all over a continuous 131.8 Hz sub-audible tone."""
    out = [0.0] * N
    for i in range(N):
        out[i] = 0.25 * math.sin(2 * math.pi * 131.8 * i / RATE)

    def tone(start, length, freqs, level):
        a, b = int(start * RATE), min(int((start + length) * RATE), N)
        ramp = int(0.005 * RATE)
        for i in range(a, b):
            env = min(1.0, (i - a) / ramp, (b - i) / ramp)
            out[i] += level * env * sum(math.sin(2 * math.pi * f * i / RATE) for f in freqs)

    tone(0.1, 0.9, [853.2], 0.7)
    tone(1.0, 1.4, [1433.4], 0.7)
    dtmf = {'1': (697, 1209), '5': (770, 1336), '9': (852, 1477), '0': (941, 1336),
            '#': (941, 1477), '3': (697, 1477)}
    t = 2.6
    for digit in "15903#":
        tone(t, 0.13, dtmf[digit], 0.4)
        t += 0.22
    return out


def squelch(rng):
    """Squelch tails: bursts of receiver noise, strongest at high frequencies,
    cut off sharply, between stretches of faint hiss."""
    out = [0.0] * N
    prev = 0.0
    for i in range(N):
        x = rng.uniform(-1, 1)
        out[i] = 0.03 * x
    t = int(0.1 * RATE)
    while t < N:
        length = min(int(rng.uniform(0.12, 0.40) * RATE), N - t)
        level = rng.uniform(0.6, 1.0)
        for i in range(length):
            x = rng.uniform(-1, 1)
            # Noise of an FM receiver rises with frequency: favour the highs.
            out[t + i] += level * (x - 0.85 * prev) * min(1.0, i / 40)
            prev = x
        t += length + int(rng.uniform(0.15, 0.5) * RATE)
    return out


def write(path, samples):
    peak = max(abs(x) for x in samples) or 1.0
    data = bytes(max(0, min(255, int(round(128 + 120 * x / peak)))) for x in samples)
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(1)
        w.setframerate(RATE)
        w.writeframes(data)


def main():
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join("demo", "sound", "rec")
    os.makedirs(out_dir, exist_ok=True)
    for name, make, seed in (("speech.wav", speech, 1), ("tones.wav", tones, 2),
                             ("squelch.wav", squelch, 3)):
        write(os.path.join(out_dir, name), make(random.Random(seed)))
        print(os.path.join(out_dir, name))


if __name__ == "__main__":
    main()
