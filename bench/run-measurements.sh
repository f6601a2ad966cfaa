#!/bin/sh
# Measures a running tonegrid on the demo, in a real terminal (tmux, 80x50):
# its processor use from its own accounting, and the bytes it writes to the
# terminal per second while the bars move.
#   bench/run-measurements.sh [SECONDS]    (default 30; run from the repository root)
set -eu
secs=${1:-30}
root=$(pwd)
bin=${TONEGRID:-$root/build/tonegrid}
work=$(mktemp -d)
sock=tg-measure-$$
trap 'tmux -L $sock kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
cp demo/demo.scn "$work/"
# script(1) records every byte tonegrid writes to its terminal.
tmux -L $sock -f /dev/null new-session -d -x 80 -y 50 -s t \
  "cd '$root' && . demo/demo.env && SOUND=\$PWD/\$SOUND && cd '$work' && script -q -f -c '$bin demo.scn' '$work/typescript'"
sleep 2
pid=$(pgrep -n -f "^$bin demo.scn") || { echo "tonegrid did not start"; exit 1; }
tck=$(getconf CLK_TCK)
ticks() { awk '{print $14 + $15}' /proc/$pid/stat; }
t0=$(ticks); b0=$(stat -c %s "$work/typescript"); s0=$(date +%s.%N)
sleep "$secs"
t1=$(ticks); b1=$(stat -c %s "$work/typescript"); s1=$(date +%s.%N)
tmux -L $sock send-keys -t t Escape
awk -v t="$((t1 - t0))" -v hz="$tck" -v b="$((b1 - b0))" -v s0="$s0" -v s1="$s1" 'BEGIN {
  el = s1 - s0
  printf "elapsed             %.1f s\n", el
  printf "cpu (user+system)   %.2f s = %.2f%% of one core\n", t / hz, 100 * t / hz / el
  printf "terminal output     %.0f bytes/s\n", b / el
}'
