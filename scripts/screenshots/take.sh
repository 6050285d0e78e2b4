#!/bin/sh
# Starts korvel and bastrel under a virtual X server and saves screenshots:
# each main dialog, korvel's file dialog, korvel with a conversion running
# (progress window open), korvel's completion message, bastrel's warning for
# a path that is not a .wav, and a build running, then stopped.
#
# Usage: scripts/screenshots/take.sh BUILD_DIR OUT_DIR
# Needs Xvfb, xdotool and ImageMagick's import; uses openbox for window
# frames when it is installed.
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

# Waits for a window whose title is exactly $1; prints its id.
window() {
  xdotool search --sync --onlyvisible --name "^$1\$" | head -n 1
}

/usr/bin/python3 "$here/make_inputs.py" "$work" 12

# korvel: its dialog, then a conversion with its progress window.
cd "$work"
"$korvel" >/dev/null 2>&1 &
pid=$!
pids="$pids $pid"
dialog=$(window Korvel)
sleep 1
shot korvel-main
# The browse button's file dialog (Tab from the path field, space), then back.
xdotool windowactivate --sync "$dialog" key --delay 100 Tab space
sleep 1.5
import -window root -crop 1024x640+0+0 +repage "$out/korvel-browse.png"
echo "$out/korvel-browse.png"
xdotool key Escape
sleep 0.5
xdotool windowactivate --sync "$dialog" key shift+Tab
xdotool type --delay 20 "$work/voice.wav"
sleep 0.3
# Tab twice from the path field reaches the convert button; space presses it.
xdotool key --delay 100 Tab Tab space
xdotool search --sync --onlyvisible --name '^Dialog$' >/dev/null
sleep 2
shot korvel-running
# The completion message, captioned with the program's name: the titled
# window that is not the dialog (title searches ignore case).
box=""
for _ in $(seq 1 120); do
  box=$(xdotool search --onlyvisible --name '^korvel$' | grep -vx "$dialog" | head -n 1 || true)
  [ -n "$box" ] && break
  sleep 0.5
done
sleep 0.5
shot korvel-done
[ -n "$box" ] && xdotool windowactivate --sync "$box" key Return
sleep 0.5
kill "$pid" 2>/dev/null || true

# bastrel: its dialog.
"$bastrel" >/dev/null 2>&1 &
pid=$!
pids="$pids $pid"
dialog=$(window Bastrel)
sleep 1
shot bastrel-main
# The build button with an empty path field: the warning before any load.
xdotool windowactivate --sync "$dialog" key --delay 100 Tab Tab space
sleep 1
shot bastrel-warning
xdotool key Return
sleep 0.3
# A build: the progress window with the seconds left; then "end" stops it.
xdotool windowactivate --sync "$dialog" key --delay 100 shift+Tab shift+Tab
xdotool type --delay 20 "$work/ym2413_tone.wav"
xdotool key --delay 100 Tab Tab space
xdotool search --sync --onlyvisible --name '^Dialog$' >/dev/null
# The build takes a few seconds only: shoot at once, then stop it.
sleep 0.4
shot bastrel-running
xdotool windowactivate --sync "$dialog" key --delay 100 Tab space
sleep 1.5
shot bastrel-stopped
xdotool key Return
sleep 0.3
kill "$pid" 2>/dev/null || true
