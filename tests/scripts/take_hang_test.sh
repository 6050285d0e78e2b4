#!/bin/bash
# scripts/screenshots/take.sh on a machine so fast that a run's progress
# window has gone before it is looked for: the script must end by itself
# with status 1, name the window that never came, and leave nothing it
# started running. No display is needed: every program the script calls is
# a stand-in first on PATH, and xdotool's "search --sync" waits forever for
# the progress window, as the real one does when that window has gone.
#
# Usage: take_hang_test.sh [TAKE_SH]   (the repository's take.sh by default)
set -u
take=${1:-$(cd "$(dirname "$0")/../../scripts/screenshots" && pwd)/take.sh}
bound=60  # outer bound; the script itself needs about ten seconds here

tmp=$(mktemp -d)
trap 'for p in $(cat "$tmp/pids" 2>/dev/null); do kill "$p" 2>/dev/null; done; rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The script beside a stand-in for its input writer (the real one writes a
# large table, needs numpy and takes seconds).
mkdir -p "$tmp/script" "$tmp/bin" "$tmp/build/apps/korvel" "$tmp/build/apps/bastrel"
cp "$take" "$tmp/script/take.sh"
cat > "$tmp/script/make_inputs.py" <<'PY'
import pathlib, sys
for name in ("fm_table2.dat", "voice.wav", "voice.dat", "ym2413_tone.wav"):
    pathlib.Path(sys.argv[1], name).write_bytes(b"")
PY

# Long-lived stand-ins record their process and stay until killed.
stay() {
  printf '#!/bin/sh\necho $$ >> "%s/pids"\nexec sleep 600\n' "$tmp" > "$1"
  chmod +x "$1"
}
stay "$tmp/bin/Xvfb"
stay "$tmp/bin/openbox"
stay "$tmp/build/apps/korvel/korvel"
stay "$tmp/build/apps/bastrel/bastrel"
printf '#!/bin/sh\nexit 0\n' > "$tmp/bin/xdpyinfo"
printf '#!/bin/sh\nexit 0\n' > "$tmp/bin/xauth"
# import: writes an empty picture where it is told.
printf '#!/bin/sh\nfor a; do last=$a; done\n: > "$last"\n' > "$tmp/bin/import"
# xdotool: the dialogs are found (titles match ignoring case, as the real
# one does), the progress window "Dialog" and any other never; "--sync"
# then waits forever. Every other command succeeds at once.
cat > "$tmp/bin/xdotool" <<SH
#!/bin/sh
[ "\$1" = search ] || exit 0
sync=no name=
for a; do
  case "\$a" in --sync) sync=yes ;; esac
  name=\$a
done
case "\$(echo "\$name" | tr A-Z a-z)" in
  '^korvel\$') echo 101; exit 0 ;;
  '^bastrel\$') echo 202; exit 0 ;;
esac
if [ \$sync = yes ]; then echo \$\$ >> "$tmp/pids"; exec sleep 600; fi
exit 1
SH
chmod +x "$tmp/bin/"* 

start=$(date +%s)
PATH="$tmp/bin:$PATH" TAKE_WINDOW_WAIT=1 timeout -k 5 "$bound" \
  sh "$tmp/script/take.sh" "$tmp/build" "$tmp/out" > "$tmp/stdout" 2> "$tmp/stderr"
status=$?
took=$(( $(date +%s) - start ))
echo "take.sh: status $status after ${took}s"; sed 's/^/  stderr: /' "$tmp/stderr"

[ "$status" -ne 124 ] && [ "$status" -ne 137 ] || fail "take.sh still waiting after ${bound}s"
[ "$status" -eq 1 ] || fail "take.sh ended with status $status, not 1"
grep -q 'no window "Dialog" came' "$tmp/stderr" || fail "no message naming the window \"Dialog\""
grep -q 'not taken:.*korvel-running' "$tmp/stderr" || fail "the missing shots are not listed"
[ -s "$tmp/pids" ] || fail "no stand-in was started (the test shows nothing)"
[ -f "$tmp/out/korvel-main.png" ] || fail "the shots before the missing window were not taken"
# Nothing the script started still runs (a zombie awaiting its reaper has ended).
sleep 0.5
for p in $(cat "$tmp/pids"); do
  stat=$(cat "/proc/$p/stat" 2>/dev/null) || continue
  case "${stat##*) }" in Z*) ;; *) fail "process $p ($(tr '\0' ' ' < "/proc/$p/cmdline")) left running" ;; esac
done
echo "PASS"
