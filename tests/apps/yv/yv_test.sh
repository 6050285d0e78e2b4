#!/usr/bin/env bash
# The whole-way command as a user meets it: the default table made once on
# first use (two first uses at once included), usage errors before any work,
# names and text that look like options or patterns, a folder it cannot
# write, stops and failures that leave the folder as it was, and a preview
# that is what the VGM sounds like.
# Arguments: the yv command, yv_render.
set -u
yv=$1
render=$2
source "$(dirname "${BASH_SOURCE[0]}")/../../support/scriptframe.sh"
need_tools espeak-ng /usr/bin/python3 flock
export XDG_DATA_HOME=$dir/data
unset YV_THREADS

# tone PATH SECONDS RATE [TIMES]: a 16-bit mono sine with a wobbling pitch,
# played TIMES over.
tone() {
  /usr/bin/python3 - "$@" <<'EOF'
import math, struct, sys, wave
path, seconds, rate = sys.argv[1], float(sys.argv[2]), int(sys.argv[3])
times = int(sys.argv[4]) if len(sys.argv) > 4 else 1
phase, frames = 0.0, []
for i in range(int(seconds * rate)):
    phase += 2 * math.pi * (150 + 30 * math.sin(i / rate * 3)) / rate
    frames.append(struct.pack("<h", int(9000 * math.sin(phase))))
with wave.open(path, "wb") as w:
    w.setnchannels(1)
    w.setsampwidth(2)
    w.setframerate(rate)
    w.writeframes(b"".join(frames) * times)
EOF
}
# state FOLDER: its files with their checksums, to compare before and after.
state() { (cd "$1" && find . -type f -print0 | sort -z | xargs -0r md5sum); }
# no_scratch FOLDER NAME: no scratch folder of ours left in FOLDER.
no_scratch() {
  [[ -z $(find "$1" -maxdepth 1 -name '.yv-speak.*') ]] || fail "$2: scratch folder left in $1"
}
# made FOLDER NAME CASE: the files a run makes, each well formed.
made() {
  local folder=$1 name=$2 case=$3 f
  for f in "$name.wav" "$name.dat" "$name.noise" "$name.bin" "${name}_preview.wav" \
           "${name}_preview_matched.wav" "$name.vgm" "$name.rom" "${name}_quality.csv" "$name.png"; do
    [[ -s $folder/$f ]] || { fail "$case: $f missing or empty"; return; }
  done
  [[ $(head -c 4 "$folder/$name.vgm") == "Vgm " ]] || fail "$case: $name.vgm is no VGM"
  [[ $(head -c 2 "$folder/$name.rom") == AB ]] || fail "$case: $name.rom is no cartridge ROM"
  [[ $(head -c 4 "$folder/${name}_preview.wav") == RIFF ]] || fail "$case: preview is no WAV"
  [[ $(head -c 8 "$folder/$name.png" | od -An -tx1 | tr -d ' \n') == 89504e470d0a1a0a ]] ||
    fail "$case: $name.png is no PNG"
}

# --- Bad usage: 64, before any work (no table made, nothing written) --------
mkdir -p "$dir/usage"
printf 'not a sound\n' > "$dir/usage/junk.wav"
while IFS='|' read -r label args; do
  eval "set -- $args"
  message=$(cd "$dir/usage" && "$yv" "$@" 2>&1 > /dev/null)
  status=$?
  [[ $status -eq 64 ]] || fail "usage '$label': exit status $status, expected 64 ($message)"
  [[ -n $message ]] || fail "usage '$label': no message"
done <<'EOF'
no command|
unknown command|frobnicate
speak without input|speak
speak with text and a file|speak --text a junk.wav
two files|speak junk.wav junk.wav
unknown option|speak --loud junk.wav
option without its value|speak junk.wav --name
empty text|speak --text "  "
voice like an option|speak --text hello --voice -w/tmp/x
name with a slash|speak --name a/b junk.wav
recording without its table|speak --recording x.wav junk.wav
two files after --|speak -- junk.wav junk.wav
EOF
[[ ! -e $dir/data ]] || fail "bad usage made the data folder"
[[ $(ls -A "$dir/usage") == junk.wav ]] || fail "bad usage wrote: $(ls -A "$dir/usage")"
help=$("$yv" --help)
[[ $? -eq 0 && $help == *"Usage: yv speak"* && $help == *"130/143/129"* ]] || fail "yv --help"
[[ $help != *"set -euo"* ]] || fail "yv --help prints its own code"
message=$(cd "$dir/usage" && "$yv" speak --table "$dir/none.dat" junk.wav 2>&1 > /dev/null)
[[ $? -eq 1 && $message == *"no tone table"* ]] || fail "a missing --table: $message"
[[ ! -e $dir/data ]] || fail "a missing --table made the data folder"

# --- A first use stopped while making the recording leaves nothing made -----
XDG_DATA_HOME=$dir/stopped "$yv" table > /dev/null 2>&1 &
pid=$!
# Stopped once the recording is being made (it may take well under a second).
for ((i = 0; i < 1000; i++)); do
  pgrep -f "make_tone_recording.*$dir/stopped" > /dev/null && break
  sleep 0.01
done
kill -s TERM "$pid"
wait "$pid"
status=$?
[[ $status -eq 143 ]] || fail "SIGTERM during the first use: exit status $status, expected 143"
sleep 0.2
[[ -z $(pgrep -f "$dir/stopped" || true) ]] || fail "the first use's step runs on after yv stopped"
left=$(find "$dir/stopped" -type f ! -name .lock)
[[ -z $left ]] || fail "a stopped first use left: $left"

# --- Two first uses at once: one makes the table, the other waits for it ----
"$yv" table > "$dir/first1.out" 2> "$dir/first1.err" &
first1=$!
"$yv" table > "$dir/first2.out" 2> "$dir/first2.err" &
first2=$!
wait "$first1" || fail "first use 1: exit status $? ($(cat "$dir/first1.err"))"
wait "$first2" || fail "first use 2: exit status $? ($(cat "$dir/first2.err"))"
table=$(cat "$dir/first1.out")
[[ $table == "$dir/data/yv/"*/fm_table2.dat && -s $table ]] || fail "first use: table at '$table'"
[[ $(cat "$dir/first2.out") == "$table" ]] || fail "the two first uses name different tables"
made_lines=$(cat "$dir/first1.err" "$dir/first2.err" | grep -c "making the tone recording")
[[ $made_lines -eq 1 ]] || fail "two first uses at once made the table $made_lines times"
[[ $(stat -c %s "$table") -eq 67108864 ]] || fail "the first-use table is not whole"
# Later uses take it as it is; a relative XDG_DATA_HOME is ignored for HOME's.
before=$(stat -c %Y.%i "$table")
mkdir -p "$dir/home/.local/share"
ln -s "$dir/data/yv" "$dir/home/.local/share/yv"
again=$(HOME=$dir/home XDG_DATA_HOME=relative/data "$yv" table 2> "$dir/again.err")
[[ $again == "$dir/home/.local/share/yv/"*/fm_table2.dat ]] || fail "relative XDG_DATA_HOME: $again"
[[ ! -s $dir/again.err && $(stat -c %Y.%i "$table") == "$before" ]] || fail "the table was made again"

# --- Whole runs, side by side (each in a folder of its own) -----------------
# run CASE FOLDER ARGS...: yv speak in FOLDER; its status lands in $dir/CASE.status.
run() {
  local case=$1 folder=$2; shift 2
  mkdir -p "$folder"
  (cd "$folder" && "$yv" speak "$@") > "$dir/$case.log" 2>&1
  echo $? > "$dir/$case.status"
}
ran() {
  local status
  status=$(cat "$dir/$1.status")
  [[ $status -eq 0 ]] || fail "$1: exit status $status ($(tail -3 "$dir/$1.log"))"
}
printf 'victim\n' > "$dir/victim.txt"
mkdir -p "$dir/names" "$dir/glob"
tone "$dir/voice.wav" 1.5 44100
cp "$dir/voice.wav" "$dir/names/-dash.wav"
# An input named [a].wav in the output folder, and a.wav that the pattern
# [a].wav would match.
tone "$dir/glob/[a].wav" 1 22050
printf 'not mine\n' > "$dir/glob/a.wav"
input_sum=$(md5sum < "$dir/glob/[a].wav")
run sentence "$dir/out" --text "Hello there." -o "$dir/out" &
run text_w "$dir/dash1" --text "-w$dir/victim.txt" --name -x -o . &
run text_f "$dir/dash2" --text "--stdout -f $dir/victim.txt" --name=-- -o . &
run dash_file "$dir/names" -o out1 -- -dash.wav &
run dot_dash_file "$dir/names" -o out2 ./-dash.wav &
run glob "$dir/glob" -o . '[a].wav' &
wait

# A sentence, end to end: the preview is what the VGM sounds like.
ran sentence
made "$dir/out" speech "speak --text"
no_scratch "$dir/out" "speak --text"
"$render" "$dir/out/speech.vgm" -o "$dir/rendered.wav" > /dev/null ||
  fail "yv_render of the VGM failed"
cmp -s "$dir/rendered.wav" "$dir/out/speech_preview.wav" ||
  fail "speech_preview.wav is not what the VGM sounds like at its level"
cmp -s "$dir/out/speech_preview.wav" "$dir/out/speech_preview_matched.wav" &&
  fail "the level-matched preview is the VGM's level"
# yv speak draws the picture beside yv_quality: it is the picture drawn
# after it, and without the word "go" on its FIFO nothing is written.
plot=$(dirname -- "$(readlink -f -- "$yv")")/plot_conversion.py
picture() {  # picture OUTPUT [--go FIFO]
  local out=$1; shift
  (cd "$dir/out" && /usr/bin/python3 "$plot" speech.wav speech_preview_matched.wav speech.bin \
    --pitch speech.dat --quality speech_quality.csv --title "Hello there." -o "$out" "$@")
}
mkfifo "$dir/go"
picture "$dir/after.png" || fail "the picture after the figures"
cmp -s "$dir/after.png" "$dir/out/speech.png" || fail "yv speak's picture is not the one drawn after the figures"
{ sleep 0.2; echo go; } > "$dir/go" &
picture "$dir/beside.png" --go "$dir/go" || fail "the picture with go"
wait
cmp -s "$dir/after.png" "$dir/beside.png" || fail "the picture with go is not the one drawn after the figures"
{ sleep 0.2; echo stop; } > "$dir/go" &
message=$(picture "$dir/nogo.png" --go "$dir/go" 2>&1)
[[ $? -eq 1 && $message == *"no 'go' came"* ]] || fail "the picture without go: $message"
wait
[[ -z $(find "$dir" -maxdepth 1 -name 'nogo*') ]] || fail "the picture without go wrote a file"

# Text that looks like options never reaches espeak-ng as options; names that
# look like options, and --, give all files, the picture too.
ran text_w
ran text_f
[[ $(cat "$dir/victim.txt") == victim ]] || fail "text reached espeak-ng as options"
made "$dir/dash1" -x "--text -w... --name -x"
made "$dir/dash2" -- "--text --stdout... --name=--"
ran dash_file
made "$dir/names/out1" -dash "-- -dash.wav"
ran dot_dash_file
made "$dir/names/out2" -dash "./-dash.wav"

# Globs in names are never patterns: [a].wav is not replaced by its own copy.
ran glob
[[ $(md5sum < "$dir/glob/[a].wav") == "$input_sum" ]] || fail "[a].wav was replaced by its own copy"
[[ $(cat "$dir/glob/a.wav") == "not mine" ]] || fail "a.wav was touched"
made "$dir/glob" "[a].44k" "[a].wav in its output folder"

# --- A folder it cannot write: one clear message, nothing else --------------
mkdir -p "$dir/readonly"
chmod 555 "$dir/readonly"
as_user=()
if [[ $(id -u) -eq 0 ]]; then
  # root writes anywhere a mode allows nothing: try as nobody.
  chmod 755 "$dir" "$dir/data" && cp "$dir/voice.wav" "$dir/nobody.wav" && chmod 644 "$dir/nobody.wav"
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi
for target in "$dir/readonly" "$dir/readonly/new"; do
  message=$(HOME=/nonexistent "${as_user[@]}" "$yv" speak -o "$target" "$dir/voice.wav" 2>&1 > /dev/null)
  status=$?
  [[ $status -eq 1 ]] || fail "read-only $target: exit status $status, expected 1"
  [[ $(wc -l <<<"$message") -eq 1 && $message == *"$dir/readonly"* &&
     $message == *"ermission denied"* ]] || fail "read-only $target: message '$message'"
done
[[ -z $(ls -A "$dir/readonly") ]] || fail "the read-only folder was written"
printf 'a file\n' > "$dir/afile"
message=$("$yv" speak -o "$dir/afile" "$dir/voice.wav" 2>&1 > /dev/null)
[[ $? -eq 1 && $message == *"is not a folder"* && $(cat "$dir/afile") == "a file" ]] ||
  fail "an output folder that is a file: $message"
chmod 755 "$dir/readonly"

# --- A failed step or a stop leaves the folder as it was --------------------
mkdir -p "$dir/keep"
printf 'earlier\n' > "$dir/keep/voice.wav.txt"
printf 'earlier\n' > "$dir/keep/v_preview.wav"
printf 'not a sound\n' > "$dir/keep/bad.wav"
keep_before=$(state "$dir/keep")
message=$("$yv" speak --name v -o "$dir/keep" "$dir/keep/bad.wav" 2>&1 > /dev/null)
[[ $? -eq 1 && $message == *"yv_prepare failed"* ]] || fail "a bad sound file: $message"
[[ $(state "$dir/keep") == "$keep_before" ]] || fail "a failed run changed the folder"
no_scratch "$dir/keep" "a failed run"
# Long enough that the last stop still comes while it runs on a fast machine.
tone "$dir/long.wav" 20 44100 4
# (A background job of a script starts with SIGINT ignored: env restores it.)
while read -r sig expected moment; do
    env --default-signal=INT "$yv" speak --name v -o "$dir/keep" "$dir/long.wav" > /dev/null 2>&1 &
    pid=$!
    sleep "$moment"
    kill -s "$sig" "$pid"
    wait "$pid"
    status=$?
    [[ $status -eq $expected ]] || fail "SIG$sig at ${moment}s: exit status $status, expected $expected"
    [[ $(state "$dir/keep") == "$keep_before" ]] || fail "SIG$sig at ${moment}s changed the folder"
    no_scratch "$dir/keep" "SIG$sig at ${moment}s"
    # No step goes on after yv stopped (they run inside the scratch folder).
    for proc in /proc/[0-9]*; do
      [[ $(readlink "$proc/cwd" 2> /dev/null) != "$dir/keep/.yv-speak."* ]] ||
        fail "SIG$sig at ${moment}s: a step runs on: $(tr '\0' ' ' < "$proc/cmdline")"
    done
done <<'EOF'
INT 130 0.3
TERM 143 0.3
TERM 143 1.5
HUP 129 1.0
EOF

exit $((failures > 0))
