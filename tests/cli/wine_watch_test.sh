#!/usr/bin/env bash
# plugcheck-cli.exe --watch under Wine inside lab host a (wine-lab): the plugin line of its first
# verdict, the Prometheus file it replaces after every check (a new temporary file, MoveFileEx)
# past a link planted at the temporary's old name, and, on Ctrl+C (Wine turns SIGINT into the
# console's Ctrl+C event), exit code 0 with the file removed and no temporary file left.
#   wine_watch_test.sh WINE_LAB TEMPLATE_PREFIX PLUGCHECK_CLI_EXE
set -euo pipefail
if [ $# -ne 3 ]; then
  echo "usage: wine_watch_test.sh WINE_LAB TEMPLATE_PREFIX PLUGCHECK_CLI_EXE" >&2
  exit 2
fi
wine_lab=$1 template=$2 exe=$3
work=$(mktemp -d)
group=
cleanup() {
  [ -n "$group" ] && kill -KILL -- "-$group" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir "$work/textfile"
prom=$work/textfile/plugcheck.prom
# A link at the name the temporary file once had: a writer that opened that name would write
# through it (Wine opens Unix links as the files they point at).
echo untouched >"$work/victim"
ln -s "$work/victim" "$prom.tmp"

fail() {
  echo "FAIL (watch): $*" >&2
  echo "--- stdout:" >&2; cat "$work/out" >&2 || true
  echo "--- stderr:" >&2; cat "$work/err" >&2 || true
  echo "--- $prom:" >&2; cat "$prom" >&2 2>/dev/null || true
  exit 1
}

# The route's link, named by the adapter it left by, on the lab's network.
link_up_1='^plugcheck_link_up\{interface="[^"]+",network="198\.51\.100\.0/24"\} 1$'

# In a process group of its own, so that one signal reaches the program through Wine.
setsid "$wine_lab" "$template" "$exe" --watch 2 --format nagios --textfile "Z:${prom//\//\\}" \
  >"$work/out" 2>"$work/err" &
group=$!

# Watchdogs, not timing claims: Wine under qemu starts slowly.
for _ in $(seq 1 600); do
  grep -qE "$link_up_1" "$prom" 2>/dev/null && break
  kill -0 "$group" 2>/dev/null || fail "the watch ended early"
  sleep 0.5
done
grep -qE "$link_up_1" "$prom" 2>/dev/null || fail "no metrics file with plugcheck_link_up 1"
grep -q '^# TYPE plugcheck_last_check_timestamp_seconds gauge$' "$prom" || fail "the file is not whole"
[[ $(head -n 1 "$work/out" | tr -d '\r') =~ ^PLUGCHECK\ OK\ -\ Plug,\ echo\ after\ [0-9.]+\ ms\ \|\ \'echo\'= ]] ||
  fail "the first line is not the plugin line of a Plug"

kill -INT -- "-$group"
code=0
for _ in $(seq 1 240); do
  kill -0 "$group" 2>/dev/null || break
  sleep 0.5
done
kill -0 "$group" 2>/dev/null && fail "Ctrl+C did not end the watch"
wait "$group" || code=$?
group=
[ "$code" = 0 ] || fail "exit code $code, not 0"
[ ! -e "$prom" ] || fail "the metrics file is still there"
left=$(ls -A "$work/textfile")
[ "$left" = plugcheck.prom.tmp ] || fail "the folder holds more than the planted link: $left"
[ "$(cat "$work/victim")" = untouched ] || fail "the write went through the planted link"
echo "PASS (watch): $(head -n 1 "$work/out" | tr -d '\r')"
