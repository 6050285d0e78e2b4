# The frame every shell test shares, sourced at its start: a scratch folder
# removed on exit ($dir), a failure count with fail(), need_tools() for the
# programs it runs, and testwav.py importable by its Python snippets.
# Each test ends with: exit $((failures > 0))
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
need_tools() {
  local tool
  for tool; do
    command -v "$tool" > /dev/null || { echo "FAIL: $tool is not installed (scripts/install-deps.sh)"; exit 1; }
  done
}
export PYTHONPATH="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)${PYTHONPATH:+:$PYTHONPATH}"
