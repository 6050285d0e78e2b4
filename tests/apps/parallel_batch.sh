#!/usr/bin/env bash
# parallel_batch.sh KORVEL BASTREL MAKE_TONE_RECORDING YV_PITCH
#
# A batch on the command line: 8 korvel processes started together by GNU
# parallel over 16 short files, all reading one table. Every process must
# succeed and every result equal that of a single run over all the files.
# Then a table held by another process: korvel waits, says so, and goes on;
# held for longer than its wait, the table is refused.
set -uo pipefail
korvel=$1 bastrel=$2 recorder=$3 pitch=$4
source "$(dirname "${BASH_SOURCE[0]}")/../support/scriptframe.sh"
need_tools parallel espeak-ng sox flock

# The table of the chip emulation's tone recording.
"$recorder" -q "$dir/tones.wav" || { echo "FAIL: no tone recording"; exit 1; }
(cd "$dir" && "$bastrel" tones.wav 2> /dev/null) || { echo "FAIL: bastrel"; exit 1; }
rm "$dir/tones.wav"
# 16 clips of 0.6 s from a spoken sentence, with their pitch tracks.
espeak-ng -v en -w "$dir/raw.wav" "She sells sea shells by the sea shore, but nobody buys them any more." || exit 1
mkdir -p "$dir/one" "$dir/batch"
for n in $(seq 0 15); do
  i=$(printf %02d "$n")
  sox "$dir/raw.wav" -r 44100 -c 1 -b 16 -e signed-integer "$dir/one/clip$i.wav" trim "0.$((n % 10))$((n / 10))" 0.6 || exit 1
  "$pitch" "$dir/one/clip$i.wav" -o "$dir/one/clip$i.dat" > /dev/null || exit 1
  cp "$dir/one/clip$i.wav" "$dir/one/clip$i.dat" "$dir/batch/"
done

# The reference: one process over all the files.
(cd "$dir/one" && "$korvel" --table ../fm_table2.dat clip*.wav 2> "$dir/one.err") || fail "single run: $(cat "$dir/one.err")"

# The batch: 8 processes of 2 files each, started together.
(cd "$dir/batch" && ls clip*.wav | parallel -j8 -N2 "$korvel" --table ../fm_table2.dat {} 2> "$dir/batch.err") ||
  fail "batch: some process failed: $(cat "$dir/batch.err")"
grep -q 'オープンできません' "$dir/batch.err" && fail "batch: a process was refused the table"
for one in "$dir"/one/clip*.bin; do
  cmp -s "$one" "$dir/batch/$(basename "$one")" || fail "batch: $(basename "$one") differs from the single run"
done
count=$(ls "$dir"/batch/clip*.bin 2> /dev/null | wc -l)
((count == 16)) || fail "batch: $count results instead of 16"
frames=$(cat "$dir"/one/clip*.bin | wc -c)
((frames == 16 * 36 * 16)) || fail "expected 36 frames per clip, got $((frames / 16)) records in all"

# A table held by another process for a second: waited for, with a notice.
rm -f "$dir/batch/clip00.bin"
flock -x "$dir/fm_table2.dat" sleep 1 &
sleep 0.2
(cd "$dir/batch" && "$korvel" --table ../fm_table2.dat clip00.wav 2> "$dir/wait.err") || fail "held table: korvel failed: $(cat "$dir/wait.err")"
wait
grep -q '待ちます' "$dir/wait.err" || fail "held table: no notice of the wait: $(cat "$dir/wait.err")"
cmp -s "$dir/one/clip00.bin" "$dir/batch/clip00.bin" || fail "held table: result differs"
# Held for longer than the wait: refused, after the wait.
flock -x "$dir/fm_table2.dat" sleep 8 &
holder=$!
sleep 0.2
start=$SECONDS
(cd "$dir/batch" && "$korvel" --table ../fm_table2.dat clip01.wav 2> "$dir/refused.err")
status=$?
waited=$((SECONDS - start))
kill "$holder" 2> /dev/null
wait
((status == 1)) || fail "table held too long: exit status $status, expected 1"
grep -q 'ファイルをオープンできません' "$dir/refused.err" || fail "table held too long: $(cat "$dir/refused.err")"
((waited >= 4 && waited <= 7)) || fail "table held too long: refused after $waited s, expected about 5"

if ((failures == 0)); then
  echo "ok: 8 processes over 16 files equal the single run; a held table is waited for, then refused"
fi
exit $((failures > 0))
