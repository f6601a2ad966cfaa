#!/usr/bin/env python3
"""Writes the tone decoders' test set: touch-tone strings at several noise
levels, with twist, off-frequency tones and the shortest digits; two-tone
pages from the common tone plans and off them; long tones; weather alert
headers (SAME) and five-tone calls in noise; and minutes of noise,
speech-like sound and squelch tails that hold no tone at all.

    python3 make_test_set.py OUTPUT-DIR

Each case is a 16-bit mono WAV at 11025 samples per second; OUTPUT-DIR/cases.tsv
lists them: file, group, kind (dtmf, page, longtone, same, selcall or none)
and what a decoder should find (digits; A_HZ/B_HZ A_S/B_S; HZ S; the
headers, separated by '|'; the system then its calls; or nothing). Standard
library only; the same files on every run.
"""
import math
import os
import random
import struct
import sys
import wave

RATE = 11025

DTMF_LOW = {'1': 697, '2': 697, '3': 697, 'A': 697, '4': 770, '5': 770, '6': 770, 'B': 770,
            '7': 852, '8': 852, '9': 852, 'C': 852, '*': 941, '0': 941, '#': 941, 'D': 941}
DTMF_HIGH = {'1': 1209, '4': 1209, '7': 1209, '*': 1209, '2': 1336, '5': 1336, '8': 1336,
             '0': 1336, '3': 1477, '6': 1477, '9': 1477, '#': 1477, 'A': 1633, 'B': 1633,
             'C': 1633, 'D': 1633}

# Two-tone sequential tone plans (Motorola Quick Call II groups 1, 2, 4, 5
# and 6; the ones paging encoders offer first).
PLANS = [
    [330.5, 349.0, 368.5, 389.0, 410.8, 433.7, 457.9, 483.5, 510.5, 539.0],
    [569.1, 600.9, 634.5, 669.9, 707.3, 746.8, 788.5, 832.5, 879.0, 928.1],
    [321.7, 339.6, 358.6, 378.6, 399.8, 422.1, 445.7, 470.5, 496.8, 524.6],
    [553.9, 584.8, 617.4, 651.9, 688.3, 726.7, 767.4, 810.2, 855.5, 903.2],
    [1063.2, 1122.5, 1185.2, 1251.4, 1321.2, 1395.0, 1472.9, 1555.2, 1642.0, 1733.7],
]

# Five-tone tables: tones for 0-9 and A-F, E the repeat tone.
SELCALL = {
    'ZVEI1': (0.070, [2400, 1060, 1160, 1270, 1400, 1530, 1670, 1830, 2000, 2200,
                      2800, 810, 970, 885, 2600, 680]),
    'ZVEI2': (0.070, [2400, 1060, 1160, 1270, 1400, 1530, 1670, 1830, 2000, 2200,
                      885, 825, 740, 680, 970, 2600]),
    'CCIR': (0.100, [1981, 1124, 1197, 1275, 1358, 1446, 1540, 1640, 1747, 1860,
                     2400, 930, 2247, 991, 2110, 1055]),
    'EEA': (0.040, [1981, 1124, 1197, 1275, 1358, 1446, 1540, 1640, 1747, 1860,
                    1055, 930, 2400, 991, 2110, 2247]),
}

# Weather alert headers: the common events, one to six places.
SAME_HEADERS = [
    'ZCZC-WXR-TOR-048113+0030-3650000-KDFW/NWS-',
    'ZCZC-WXR-SVR-029095-029047+0045-1232015-KEAX/NWS-',
    'ZCZC-WXR-RWT-020103-020209-020091-020121+0030-0451730-KTOP/NWS-',
    'ZCZC-EAS-RMT-011000+0100-0011200-WABC/FM -',
    'ZCZC-CIV-CAE-006037-006059-006065-006071-006111+0200-2000415-CA/OES  -',
    'ZCZC-WXR-FFW-048029-048091-048187-048259-048325-048493+0300-2001845-KEWX/NWS-',
]


def tone(out, start, length, freqs, amps, ramp=0.004):
    a, b = int(start * RATE), min(int((start + length) * RATE), len(out))
    r = max(1, int(ramp * RATE))
    phases = [random.random() * 2 * math.pi for _ in freqs]
    for i in range(a, b):
        env = min(1.0, (i - a) / r, (b - i) / r)
        out[i] += env * sum(A * math.sin(2 * math.pi * f * (i - a) / RATE + p)
                            for f, A, p in zip(freqs, amps, phases))


def noise(out, power, rng):
    sd = math.sqrt(power)
    for i in range(len(out)):
        out[i] += rng.gauss(0, sd)


def write(path, samples):
    data = bytearray()
    for x in samples:
        data += struct.pack('<h', max(-32768, min(32767, int(round(x * 32767)))))
    with wave.open(path, 'wb') as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(bytes(data))


def dtmf_case(rng, digits, snr_db, on=0.07, off=0.07, twist_db=0.0, offset=0.0, level=0.2):
    """A string of digits: the low tone twist_db above the high one, both
    tones offset by `offset` (a fraction), white noise snr_db below the pair."""
    n = int((0.5 + len(digits) * (on + off) + 0.5) * RATE)
    out = [0.0] * n
    lo_amp = level * 10 ** (twist_db / 40)
    hi_amp = level * 10 ** (-twist_db / 40)
    t = 0.5
    for d in digits:
        tone(out, t, on, [DTMF_LOW[d] * (1 + offset), DTMF_HIGH[d] * (1 + offset)],
             [lo_amp, hi_amp])
        t += on + off
    if snr_db is not None:
        noise(out, (lo_amp ** 2 + hi_amp ** 2) / 2 / 10 ** (snr_db / 10), rng)
    return out


def page_case(rng, a_hz, b_hz, snr_db, a_s=1.0, b_s=3.0, level=0.4):
    n = int((0.7 + a_s + b_s + 0.7) * RATE)
    out = [0.0] * n
    tone(out, 0.7, a_s, [a_hz], [level])
    tone(out, 0.7 + a_s, b_s, [b_hz], [level])
    if snr_db is not None:
        noise(out, level ** 2 / 2 / 10 ** (snr_db / 10), rng)
    return out


def same_burst(out, start, text, amp):
    """Sixteen 0xAB then `text`, each byte least significant bit first, in
    AFSK at 520.83 baud with a continuous phase. Returns where it ends."""
    baud, phase, i = 6250 / 12, 0.0, int(start * RATE)
    bits = [(c >> k) & 1 for c in bytes([0xAB] * 16) + text.encode() for k in range(8)]
    for n, b in enumerate(bits):
        end, f = int((start + (n + 1) / baud) * RATE), 6250 / 3 if b else 1562.5
        while i < end and i < len(out):
            out[i] += amp * math.sin(phase)
            phase += 2 * math.pi * f / RATE
            i += 1
    return i / RATE


def same_case(rng, headers, snr_db, level=0.3):
    """Each header three times a second apart, 3 s between headers, white
    noise snr_db below the tones."""
    out = [0.0] * int((1 + 8.5 * len(headers)) * RATE)
    t = 0.5
    for h in headers:
        for _ in range(3):
            t = same_burst(out, t, h, level) + 1.0
        t += 2.0
    noise(out, level ** 2 / 2 / 10 ** (snr_db / 10), rng)
    return out


def selcall_case(rng, system, calls, snr_db, offset=0.0, level=0.3):
    """Calls 0.8 s apart, each five tones back to back, a digit like the one
    before sent as the repeat tone; the tones `offset` (a fraction) off."""
    length, table = SELCALL[system]
    out = [0.0] * int((0.5 + 0.8 * len(calls) + 0.5) * RATE)
    for k, call in enumerate(calls):
        t, before = 0.5 + 0.8 * k, None
        for c in call:
            hz = table[14] if c == before else table[int(c, 16)]
            before = None if c == before else c
            tone(out, t, length, [hz * (1 + offset)], [level], ramp=0.001)
            t += length
    noise(out, level ** 2 / 2 / 10 ** (snr_db / 10), rng)
    return out


def resonator(signal, freq, bandwidth):
    r = math.exp(-math.pi * bandwidth / RATE)
    a1, a2, gain = 2 * r * math.cos(2 * math.pi * freq / RATE), -r * r, 1 - r
    y1 = y2 = 0.0
    out = []
    for x in signal:
        y = gain * x + a1 * y1 + a2 * y2
        out.append(y)
        y2, y1 = y1, y
    return out


def speech(rng, seconds):
    """Voiced syllables through moving formants, with hissed consonants."""
    n = int(seconds * RATE)
    vowels = [(730, 1090, 2440), (270, 2290, 3010), (300, 870, 2240), (530, 1840, 2480),
              (570, 840, 2410), (660, 1720, 2410), (440, 1020, 2240), (490, 1350, 1690)]
    out = [0.0] * n
    t = int(0.1 * RATE)
    while t < n - RATE // 2:
        length = min(int(rng.uniform(0.12, 0.45) * RATE), n - t)
        f1, f2, f3 = rng.choice(vowels)
        pitch = rng.uniform(90, 220)
        glide = rng.uniform(-0.25, 0.25)
        phase, buzz = 0.0, []
        for i in range(length):
            f0 = pitch * (1 + glide * i / length) * (1 + 0.03 * math.sin(2 * math.pi * 4 * i / RATE))
            phase += f0 / RATE
            buzz.append(1.0 - 2 * (phase % 1.0))
        voiced = [a + 0.6 * b + 0.3 * c for a, b, c in zip(
            resonator(buzz, f1, 80), resonator(buzz, f2, 100), resonator(buzz, f3, 150))]
        for i in range(length):
            out[t + i] += 0.5 * math.sin(math.pi * i / length) ** 0.6 * voiced[i]
        t += length
        if rng.random() < 0.4:
            hiss = min(int(rng.uniform(0.04, 0.1) * RATE), n - t)
            prev = 0.0
            for i in range(hiss):
                x = rng.uniform(-1, 1)
                out[t + i] += 0.1 * (x - prev) * math.sin(math.pi * i / hiss)
                prev = x
            t += hiss
        t += int(rng.uniform(0.02, 0.6) * RATE)
    return out


def squelch(rng, seconds):
    """Bursts of receiver noise, rising with frequency, cut off sharply."""
    n = int(seconds * RATE)
    out = [rng.uniform(-0.01, 0.01) for _ in range(n)]
    t, prev = int(0.1 * RATE), 0.0
    while t < n:
        length = min(int(rng.uniform(0.1, 0.5) * RATE), n - t)
        level = rng.uniform(0.2, 0.5)
        for i in range(length):
            x = rng.uniform(-1, 1)
            out[t + i] += level * (x - 0.85 * prev) * min(1.0, i / 40)
            prev = x
        t += length + int(rng.uniform(0.1, 1.5) * RATE)
    return out


def main():
    out_dir = sys.argv[1]
    os.makedirs(out_dir, exist_ok=True)
    rng = random.Random(14)
    random.seed(14)
    cases = []

    def add(name, group, kind, expect, samples):
        write(os.path.join(out_dir, name + '.wav'), samples)
        cases.append((name + '.wav', group, kind, expect))

    keys = '0123456789*#ABCD'
    for snr in (30, 20, 10):
        for k in range(3):
            digits = ''.join(rng.choice(keys) for _ in range(12))
            add('dtmf_snr%d_%d' % (snr, k), 'dtmf snr %d dB' % snr, 'dtmf', digits,
                dtmf_case(rng, digits, snr))
    for twist in (8, -4):
        add('dtmf_twist%+d' % twist, 'dtmf twist %+d dB' % twist, 'dtmf', keys,
            dtmf_case(rng, keys, 20, twist_db=twist))
    for off in (0.015, -0.015):
        add('dtmf_off%+.1f' % (off * 100), 'dtmf offset %+.1f %%' % (off * 100), 'dtmf', keys,
            dtmf_case(rng, keys, 30, offset=off))
    for off in (0.035, -0.035, 0.05, -0.05):
        add('dtmf_off%+.1f' % (off * 100), 'dtmf offset %+.1f %% (reject)' % (off * 100), 'dtmf',
            '', dtmf_case(rng, keys, 30, offset=off))
    add('dtmf_40ms', 'dtmf 40 ms on, 40 ms off', 'dtmf', keys,
        dtmf_case(rng, keys, 30, on=0.04, off=0.04))
    add('dtmf_20ms', 'dtmf 20 ms on (reject)', 'dtmf', '',
        dtmf_case(rng, keys, 30, on=0.02, off=0.08))
    add('dtmf_twist-8', 'dtmf twist -8 dB (high group louder)', 'dtmf', keys,
        dtmf_case(rng, keys, 25, twist_db=-8))
    for k in range(3):
        add('dtmf_30ms_%d' % k, 'dtmf 30 ms on, 30 ms off, 20 dB', 'dtmf', keys,
            dtmf_case(rng, keys, 20, on=0.03, off=0.03))
    add('dtmf_quiet45', 'dtmf pair peak -45 dBFS', 'dtmf', keys,
        dtmf_case(rng, keys, None, level=0.5 * 10 ** (-45 / 20)))
    for key in '#ABCD1':
        add('dtmf_held_%s' % ('hash' if key == '#' else key), 'dtmf key held 4 s', 'dtmf', key,
            dtmf_case(rng, key, 40, on=4.0, off=0.5))
    for ratio in (6, 0):
        for k in range(3):
            digits = ''.join(rng.choice(keys) for _ in range(12))
            add('dtmf_talkdown%+d_%d' % (ratio, k), 'dtmf under speech, %+d dB' % ratio, 'dtmf',
                digits, talk_down(rng, digits, ratio))

    for snr in (30, 20, 10):
        for k in range(6):
            plan = PLANS[k % len(PLANS)]
            a, b = rng.sample(plan, 2)
            add('page_snr%d_%d' % (snr, k), 'page snr %d dB' % snr, 'page',
                '%.1f/%.1f 1.00/3.00' % (a, b), page_case(rng, a, b, snr))
    for k in range(6):
        plan = PLANS[k % len(PLANS)]
        a, b = rng.sample(plan, 2)
        add('page_snr3_%d' % k, 'page snr 3 dB', 'page', '%.1f/%.1f 1.00/3.00' % (a, b),
            page_case(rng, a, b, 3))
    for k in range(6):
        a = round(rng.uniform(290, 2900), 1)
        b = round(a * rng.choice([0.8, 0.9, 1.1, 1.25]), 1)
        b = min(max(b, 290.0), 2950.0)
        a_s, b_s = rng.choice([(0.4, 0.8), (1.0, 3.0), (1.4, 6.0), (0.6, 2.0)])
        add('page_offplan_%d' % k, 'page off plan, 20 dB', 'page',
            '%.1f/%.1f %.2f/%.2f' % (a, b, a_s, b_s), page_case(rng, a, b, 20, a_s, b_s))
    for k, hz in enumerate((445.7, 1000.0, 2400.0)):
        out = [0.0] * int(9.4 * RATE)
        tone(out, 0.7, 8.0, [hz], [0.4])
        noise(out, 0.4 ** 2 / 2 / 100, rng)
        add('longtone_%d' % k, 'long tone, 20 dB', 'longtone', '%.1f 8.00' % hz, out)

    for snr in (10, 6, 3, 0):
        for k in range(3):
            add('same_snr%d_%d' % (snr, k), 'SAME headers, %d dB' % snr, 'same',
                '|'.join(SAME_HEADERS), same_case(rng, SAME_HEADERS, snr))
    for system in SELCALL:
        calls = [''.join(rng.choice('0123456789') for _ in range(5)) for _ in range(18)]
        calls += ['11223', '90000']
        for snr in (10, 6, 3, 0):
            add('selcall_%s_snr%d' % (system, snr), '%s calls, %d dB' % (system, snr),
                'selcall', system + ' ' + ' '.join(calls), selcall_case(rng, system, calls, snr))
        for off in (0.015, -0.015):
            add('selcall_%s_off%+.1f' % (system, off * 100),
                '%s calls %+.1f %%, 20 dB' % (system, off * 100), 'selcall',
                system + ' ' + ' '.join(calls), selcall_case(rng, system, calls, 20, off))

    add('none_noise', 'no tone: white noise', 'none', '', noise_case(rng, 60))
    add('none_speech', 'no tone: speech-like', 'none', '', speech(rng, 60))
    add('none_squelch', 'no tone: squelch tails', 'none', '', squelch(rng, 60))
    add('none_tune', 'no tone: a tune of steady notes', 'none', '', tune(rng, 60))

    with open(os.path.join(out_dir, 'cases.tsv'), 'w') as f:
        for c in cases:
            f.write('\t'.join(c) + '\n')


def talk_down(rng, digits, ratio_db):
    """Digits of 70 ms under speech-like sound, the pair ratio_db above the
    speech's mean power."""
    out = dtmf_case(rng, digits, None)
    voice = speech(rng, len(out) / RATE + 0.5)[:len(out)]
    power = sum(x * x for x in voice) / len(voice)
    gain = math.sqrt(0.04 / 10 ** (ratio_db / 10) / power)
    return [a + gain * b for a, b in zip(out, voice)]


def tune(rng, seconds):
    """Phrases of three to eight steady notes from C4 to C6, each another
    than the last, back to back or 30 ms apart, rests between."""
    out = [0.0] * int((seconds + 12) * RATE)
    t, last = 0.5, -1
    while t < seconds:
        for _ in range(rng.randint(3, 8)):
            note = last
            while note == last:
                note = rng.randint(0, 24)
            last = note
            hz = 261.63 * 2 ** (note / 12)
            length = 0.25 * rng.randint(1, 5)
            tone(out, t, length, [hz, 2 * hz], [0.3, 0.05])
            t += length + rng.choice([0, 0.03])
        t += rng.uniform(0.3, 1.5)
    return out


def noise_case(rng, seconds):
    out = [0.0] * int(seconds * RATE)
    noise(out, 0.02, rng)
    return out


if __name__ == '__main__':
    main()
