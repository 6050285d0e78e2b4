#!/bin/sh
# Starts korvel and bastrel under a virtual X server and saves screenshots:
# each main dialog, korvel's file dialog, korvel with a conversion running
# (progress window open), korvel's completion message, bastrel's warning for
# a path that is not a .wav, and a build running, then stopped.
#
# Usage: scripts/screenshots/take.sh BUILD_DIR OUT_DIR
# Needs Xvfb, xdotool and ImageMagick's import; uses openbox for window
# frames when it is installed.
#
# Every wait is bounded: a window that does not come is reported and its
# shot left out (exit status 1 at the end), never waited for forever. The
# runs are held still (SIGSTOP) while they are shot, so that a fast machine
# cannot end them before the picture is taken.
#
# TAKE_WINDOW_WAIT (seconds, 30 by default) bounds the wait for each window;
# the completion message is given twice that. The test sets it small.
set -eu

build=$(cd "$1" && pwd)
out=$(mkdir -p "$2" && cd "$2" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
korvel="$build/apps/korvel/korvel"
bastrel="$build/apps/bastrel/bastrel"

display=:$(( 90 + $$ % 9 ))
work=$(mktemp -d)
pids=""
cleanup() {
  for pid in $pids; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

Xvfb "$display" -screen 0 1024x640x24 -nolisten tcp >/dev/null 2>&1 &
pids="$!"
export DISPLAY="$display"
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
for _ in 1 2 3 4 5 6 7 8 9 10; do xdpyinfo >/dev/null 2>&1 && break; sleep 0.3; done
if command -v openbox >/dev/null; then
  openbox >/dev/null 2>&1 &
  pids="$pids $!"
  sleep 1
fi

# The desktop's top-left part, where both dialogs open.
shot() {
  import -window root -crop 560x340+0+0 +repage "$out/$1.png"
  echo "$out/$1.png"
}

missing=""
wait_s=${TAKE_WINDOW_WAIT:-30}
# Waits up to $2 seconds (10 by default) for a visible window whose title is
# exactly $1 and prints its id; fails when none came.
window() {
  local tries=$(( ${2:-10} * 10 )) id
  while [ "$tries" -gt 0 ]; do
    id=$(timeout 5 xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1 || true)
    if [ -n "$id" ]; then echo "$id"; return 0; fi
    tries=$((tries - 1))
    sleep 0.1
  done
  echo "take.sh: no window \"$1\" came" >&2
  return 1
}
# xdotool, given at most 10 seconds (its --sync waits have no bound of their own).
x() { timeout 10 xdotool "$@" || echo "take.sh: xdotool $* did not finish" >&2; }
# Shoots a run's progress window, the run held still meanwhile: $1 the
# shot's name, $2 the program's process.
shoot_running() {
  if window Dialog "$wait_s" > /dev/null; then
    sleep 0.4  # its first text
    kill -STOP "$2"
    shot "$1"
    kill -CONT "$2"
  else
    missing="$missing $1"
  fi
}

# A conversion of two minutes of sound: a second or more even on a fast machine.
/usr/bin/python3 "$here/make_inputs.py" "$work" 120

# korvel: its dialog, then a conversion with its progress window.
cd "$work"
"$korvel" >/dev/null 2>&1 &
pid=$!
pids="$pids $pid"
dialog=$(window Korvel "$wait_s") || { echo "take.sh: korvel's dialog never opened" >&2; exit 1; }
sleep 1
shot korvel-main
# The browse button's file dialog (Tab from the path field, space), then back.
x windowactivate --sync "$dialog" key --delay 100 Tab space
sleep 1.5
import -window root -crop 1024x640+0+0 +repage "$out/korvel-browse.png"
echo "$out/korvel-browse.png"
x key Escape
sleep 0.5
x windowactivate --sync "$dialog" key shift+Tab
x type --delay 20 "$work/voice.wav"
sleep 0.3
# Tab twice from the path field reaches the convert button; space presses it.
x key --delay 100 Tab Tab space
shoot_running korvel-running "$pid"
# The completion message, captioned with the program's name: the titled
# window that is not the dialog (title searches ignore case).
box=""
for _ in $(seq 1 $((wait_s * 4))); do
  box=$(timeout 5 xdotool search --onlyvisible --name '^korvel$' | grep -vx "$dialog" | head -n 1 || true)
  [ -n "$box" ] && break
  sleep 0.5
done
sleep 0.5
if [ -n "$box" ]; then
  shot korvel-done
  x windowactivate --sync "$box" key Return
else
  missing="$missing korvel-done"
fi
sleep 0.5
kill "$pid" 2>/dev/null || true

# bastrel: its dialog.
"$bastrel" >/dev/null 2>&1 &
pid=$!
pids="$pids $pid"
dialog=$(window Bastrel "$wait_s") || { echo "take.sh: bastrel's dialog never opened" >&2; exit 1; }
sleep 1
shot bastrel-main
# The build button with an empty path field: the warning before any load.
x windowactivate --sync "$dialog" key --delay 100 Tab Tab space
sleep 1
shot bastrel-warning
x key Return
sleep 0.3
# A build: the progress window with the seconds left; then "end" stops it.
x windowactivate --sync "$dialog" key --delay 100 shift+Tab shift+Tab
x type --delay 20 "$work/ym2413_tone.wav"
x key --delay 100 Tab Tab space
# The build takes a second or less: shot while held still, and stopped by
# "end" pressed while it is held, which its next tick takes.
if window Dialog "$wait_s" > /dev/null; then
  sleep 0.2
  kill -STOP "$pid"
  shot bastrel-running
  x windowactivate --sync "$dialog" key --delay 100 Tab space
  kill -CONT "$pid"
  sleep 1.5
  shot bastrel-stopped
  x key Return
else
  missing="$missing bastrel-running bastrel-stopped"
fi
sleep 0.3
kill "$pid" 2>/dev/null || true

if [ -n "$missing" ]; then
  echo "take.sh: not taken:$missing" >&2
  exit 1
fi
