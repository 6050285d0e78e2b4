# expect_status NAME STATUS OUTPUT_THAT_MUST_STAY COMMAND...: a helper
# refusing or failing as it should: exit status STATUS, a message on
# standard error, OUTPUT_THAT_MUST_STAY as it was (or still absent), and no
# temporary file of the safe writer left in $dir. Sourced after
# scriptframe.sh (for $dir and fail).
expect_status() {
  local name=$1 want=$2 keep=$3; shift 3
  local before=""
  [[ -e $keep ]] && before=$(md5sum < "$keep")
  local message
  message=$("$@" 2>&1 >/dev/null)
  local status=$?
  [[ $status -eq $want ]] || fail "$name: exit status $status, expected $want"
  [[ -n $message ]] || fail "$name: no message"
  if [[ -n $before ]]; then
    [[ $(md5sum < "$keep") == "$before" ]] || fail "$name: $keep was changed"
  else
    [[ ! -e $keep ]] || fail "$name: $keep was written"
  fi
  # The writer's temporaries are hidden files (shell/safewrite.h).
  ls -A "$dir" | grep -q '^\.yvtmp-' && fail "$name: temporary file left behind"
  echo "ok: $name: ${message%%$'\n'*}"
}
