#!/usr/bin/env python3
"""Runs tonegrid --decode-file (and multimon-ng, for touch tones, weather
alerts and five-tone calls) over the test set of make_test_set.py and prints
the detection tables.

    python3 accuracy.py TONEGRID SET-DIR

Exits 1 when a goal is missed: a digit multimon-ng finds that tonegrid does
not (under speech: fewer digits found than multimon-ng over the group), a
digit or event on tone-free sound, a page at 20 dB or better not
found, a frequency off by 0.3 % or more at 20 dB or better, a header or call
at 10 dB not read exactly, or fewer headers or calls than multimon-ng reads
at 6 dB. Exits 77 (a skip) without multimon-ng or sox.
"""
import difflib
import shutil
import subprocess
import sys
from collections import OrderedDict


TALK_DOWN = 'dtmf under speech'


def tonegrid_events(tonegrid, path):
    r = subprocess.run([tonegrid, '--decode-file', path], capture_output=True, text=True)
    if r.returncode != 0:
        sys.exit('tonegrid failed on %s: %s' % (path, r.stderr))
    return [line.split(' ', 2) for line in r.stdout.splitlines() if line]


def multimon_digits(path):
    sox = subprocess.Popen(['sox', path, '-t', 'raw', '-r', '22050', '-e', 'signed', '-b', '16',
                            '-c', '1', '-'], stdout=subprocess.PIPE)
    r = subprocess.run(['multimon-ng', '-q', '-t', 'raw', '-a', 'DTMF', '-'], stdin=sox.stdout,
                       capture_output=True, text=True)
    sox.wait()
    return ''.join(line.split(':', 1)[1].strip() for line in r.stdout.splitlines()
                   if line.startswith('DTMF:'))


MULTIMON_ALERTS = ['EAS', 'ZVEI1', 'ZVEI2', 'ZVEI3', 'DZVEI', 'CCIR', 'EEA']
ZVEI_DIGITS = ('ZVEI1', 'ZVEI2', 'ZVEI3')


def multimon_lines(path, decoders):
    sox = subprocess.Popen(['sox', path, '-t', 'raw', '-r', '22050', '-e', 'signed', '-b', '16',
                            '-c', '1', '-'], stdout=subprocess.PIPE)
    args = ['multimon-ng', '-q', '-t', 'raw']
    for d in decoders:
        args += ['-a', d]
    r = subprocess.run(args + ['-'], stdin=sox.stdout, capture_output=True, text=True)
    sox.wait()
    return [line.split(': ', 1) for line in r.stdout.splitlines() if ': ' in line]


def resolve_repeats(call):
    """multimon-ng writes a repeated digit as E; tonegrid as the digit."""
    out = ''
    for c in call:
        out += out[-1] if c == 'E' and out else c
    return out


def count_sent(sent, heard):
    """How many of `sent` are among `heard` (each heard one counted once),
    and how many heard ones are none of them."""
    left = list(heard)
    found = 0
    for x in sent:
        if x in left:
            left.remove(x)
            found += 1
    return found, len(left)


def alert_row(kind, expect, events, path):
    """Sent, found and false for tonegrid and multimon-ng on one file."""
    if kind == 'same':
        sent = expect.split('|')
        # The header ends at its last '-'; the event's name after it has none.
        ours = [e[2][:e[2].rfind('-') + 1] for e in events if e[1] == 'same']
        theirs = [v.strip() for k, v in multimon_lines(path, ['EAS']) if k == 'EAS']
        theirs = [t for t in theirs if t.startswith('ZCZC')]
    else:
        system, *sent = expect.split(' ')
        ours = []
        for e in events:
            if e[1] != 'selcall':
                continue
            name, call = e[2].split(' ')[:2]
            same = name == system or (name in ZVEI_DIGITS and system in ZVEI_DIGITS)
            ours.append(call if same else name + ' ' + call)
        theirs = [resolve_repeats(v.strip()) for k, v in multimon_lines(path, [system])
                  if k == system]
    return (len(sent),) + count_sent(sent, ours) + count_sent(sent, theirs)


def matched(expect, got):
    m = difflib.SequenceMatcher(None, expect, got, autojunk=False)
    return sum(b.size for b in m.get_matching_blocks())


def main():
    tonegrid, set_dir = sys.argv[1], sys.argv[2]
    if not shutil.which('multimon-ng') or not shutil.which('sox'):
        print('multimon-ng or sox is not installed')
        return 77
    cases = [line.rstrip('\n').split('\t') for line in open(set_dir + '/cases.tsv')]
    failures = []
    dtmf = OrderedDict()
    tones = OrderedDict()
    worst_err = OrderedDict()
    alerts = OrderedDict()
    for name, group, kind, expect in cases:
        path = set_dir + '/' + name
        events = tonegrid_events(tonegrid, path)
        if kind in ('same', 'selcall', 'none'):
            if kind == 'none':
                ours = [e for e in events if e[1] in ('same', 'same-eom', 'attention', 'selcall')]
                theirs = multimon_lines(path, MULTIMON_ALERTS)
                r = (0, 0, len(ours), 0, len(theirs))
                if ours:
                    failures.append('%s: false alerts or calls %r' % (name, ours))
            else:
                r = alert_row(kind, expect, events, path)
                if ' 10 dB' in group and (r[1] < r[0] or r[2]):
                    failures.append('%s: %d of %d read, %d false' % (name, r[1], r[0], r[2]))
                if ' 6 dB' in group and r[1] < r[3]:
                    failures.append('%s: tonegrid %d, multimon-ng %d' % (name, r[1], r[3]))
            row = alerts.setdefault(group, [0, 0, 0, 0, 0, 0])
            for i in range(5):
                row[i] += r[i]
            row[5] += 1
        if kind in ('dtmf', 'none'):
            got = ''.join(e[2] for e in events if e[1] == 'dtmf')
            mm = multimon_digits(path)
            row = dtmf.setdefault(group, [0, 0, 0, 0, 0, 0])
            row[0] += len(expect)
            if expect:
                ours, theirs = matched(expect, got), matched(expect, mm)
                row[1] += ours
                row[2] += len(got) - ours
                row[3] += theirs
                row[4] += len(mm) - theirs
                # Every digit multimon-ng finds, we must find too; under
                # speech, as many over the group.
                if group.startswith(TALK_DOWN):
                    pass
                elif matched(got, mm) < theirs and ours < theirs:
                    failures.append('%s: tonegrid %r, multimon-ng %r' % (name, got, mm))
            else:
                row[2] += len(got)
                row[4] += len(mm)
                if kind == 'none' and got:
                    failures.append('%s: false digits %r' % (name, got))
            row[5] += 1
        if kind in ('page', 'longtone', 'none'):
            found = [e for e in events if e[1] in ('page', 'longtone')]
            row = tones.setdefault(group, [0, 0, 0])
            row[2] += 1
            if kind == 'none':
                row[1] += len(found)
                if found:
                    failures.append('%s: false events %r' % (name, found))
                continue
            row[0] += 0
            want_f, want_d = expect.split(' ')
            want_f = [float(x) for x in want_f.split('/')]
            want_d = [float(x) for x in want_d.split('/')]
            ok = False
            for e in found:
                parts = e[2].split(' ')
                f = [float(x) for x in parts[0].split('/')]
                d = [float(x) for x in parts[1].split('/')]
                if e[1] != kind or len(f) != len(want_f):
                    row[1] += 1
                    continue
                err = max(abs(a - b) / b for a, b in zip(f, want_f))
                derr = max(abs(a - b) for a, b in zip(d, want_d))
                if err < 0.003 and derr <= 0.05 + 1e-9:
                    ok = True
                    worst = worst_err.setdefault(group, [0.0, 0.0])
                    worst[0] = max(worst[0], err)
                    worst[1] = max(worst[1], derr)
                else:
                    row[1] += 1
            if ok:
                row[0] += 1
            elif 'snr 10' not in group:
                failures.append('%s: want %s %s, got %r' % (name, kind, expect, found))

    for g, r in dtmf.items():
        if g.startswith(TALK_DOWN) and r[1] < r[3]:
            failures.append('%s: tonegrid found %d, multimon-ng %d' % (g, r[1], r[3]))
    print('Touch tones (digits sent; found by tonegrid and by multimon-ng; false = digits '
          'not sent):\n')
    print('| case | files | digits sent | tonegrid found | tonegrid false | multimon-ng found '
          '| multimon-ng false |')
    print('|---|---|---|---|---|---|---|')
    for g, r in dtmf.items():
        print('| %s | %d | %d | %d | %d | %d | %d |' % (g, r[5], r[0], r[1], r[2], r[3], r[4]))
    print('\nPages and long tones (found: right kind, tones within 0.3 %, durations within '
          '0.05 s):\n')
    print('| case | files | found | false or wrong | worst tone error | worst duration error |')
    print('|---|---|---|---|---|---|')
    for g, r in tones.items():
        w = worst_err.get(g, [0, 0])
        print('| %s | %d | %d | %d | %.3f %% | %.3f s |' % (g, r[2], r[0], r[1], w[0] * 100, w[1]))
    print('\nWeather alerts and five-tone calls (headers and calls sent; read exactly by '
          'tonegrid and by multimon-ng -a EAS, -a ZVEI1, ...; false = read but not sent; on '
          'tone-free sound, multimon-ng with all of its alert and five-tone decoders):\n')
    print('| case | files | sent | tonegrid found | tonegrid false | multimon-ng found '
          '| multimon-ng false |')
    print('|---|---|---|---|---|---|---|')
    for g, r in alerts.items():
        print('| %s | %d | %d | %d | %d | %d | %d |' % (g, r[5], r[0], r[1], r[2], r[3], r[4]))
    if failures:
        print('\nGoals missed:')
        for f in failures:
            print('  ' + f)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
