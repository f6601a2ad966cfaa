#!/bin/sh
# Running costs of tonegrid, beside cava 0.7.4 when it is installed, on the
# same samples (pink noise, a sine sweep, tone bursts): processor use,
# wake-ups per pass, system calls per second, bytes per second to the
# terminal and the sound-to-bar latency. See bench/measure.py.
#   bench/run-measurements.sh [SECONDS]    (default 30; run from the repository root)
# TONEGRID: the program measured (default build/tonegrid); TONEGRID_BEFORE:
# another build measured in the same run, in a column of its own.
set -eu
secs=${1:-30}
set -- --seconds "$secs"
if [ -n "${TONEGRID_BEFORE:-}" ]; then
  set -- "$@" --tonegrid "$TONEGRID_BEFORE" --label before
fi
set -- "$@" --tonegrid "${TONEGRID:-build/tonegrid}" --label tonegrid
exec python3 bench/measure.py "$@"
