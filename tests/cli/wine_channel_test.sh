#!/usr/bin/env bash
# A watch run by hand under Wine, and the checks beside it in the same prefix, on lab host a
# (wine-lab --shell): a check, its plugin line and JSON come from the watch over its named pipe;
# with host a's address gone (Windows drops a disconnected adapter's) the watch's answer is not
# sent and CRITICAL, then OK again; --fresh is a check the watch runs now; a listen prints the
# watch's census; a second watch fails on the taken port; while another program runs as the
# plugcheck service, the pipe's server is not the watch; once the watch has ended, a check takes
# the port itself again.
#   wine_channel_test.sh WINE_LAB TEMPLATE_PREFIX PLUGCHECK_CLI_EXE
set -euo pipefail
if [ "${1:-}" != --in-lab ]; then
  if [ $# -ne 3 ]; then
    echo "usage: wine_channel_test.sh WINE_LAB TEMPLATE_PREFIX PLUGCHECK_CLI_EXE" >&2
    exit 2
  fi
  exec "$1" --shell "$2" "$(realpath "$0")" --in-lab "$(realpath "$3")"
fi

# From here on inside host a (wine-lab started this script there).
exe=$2
source "$(dirname "$0")/../support/wait_for.sh"
work=$(mktemp -d)
watch=
cleanup() {
  [ -n "$watch" ] && kill -KILL -- "-$watch" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

source "$(dirname "$0")/../support/wine_cli_run.sh"
fail_more() {
  echo "--- the watch's output:"; tr -d '\r' <"$work/watch.out" || true
  echo "--- the watch's errors:"; tr -d '\r' <"$work/watch.err" || true
}
# The watch's plugin lines, one per change of its state.
watch_says() { tr -d '\r' <"$work/watch.out" | grep -Eq "$1"; }

step="the watch"
# In a process group of its own, so that one signal reaches the program through Wine.
setsid wine "$exe" --watch 2 --format nagios >"$work/watch.out" 2>"$work/watch.err" </dev/null &
watch=$!
wait_for 300 watch_says '^PLUGCHECK OK - Plug' || fail "no first verdict from the watch"

run --format nagios
want_code 0
want_out '^PLUGCHECK OK - Plug, echo after [0-9.]+ ms \(from the watch, [0-9]+ s ago\) \| '
[ -z "$err" ] || fail "a check answered by the watch says something on stderr"
run --json
want_code 0
python3 -c '
import json, sys
j = json.loads(sys.argv[1])
assert j["status"] == "plug" and j["answered_by"] == "watch", j
assert j["watch_interval_seconds"] == 2.0, j
' "$out" || fail "the JSON report is not the watch's Plug"

run --watch 2
want_code 3
want_err 'Could not bind socket. Address and port are already in use.'
kill -0 "$watch" 2>/dev/null || fail "the first watch ended"

step="cable out"
ip address flush dev eth0
wait_for 120 watch_says '^PLUGCHECK CRITICAL - Socket Error or UnPlug' || fail "the watch did not see the cable out"
run --format nagios
want_code 2
want_out '^PLUGCHECK CRITICAL - Socket Error or UnPlug: .*from the watch'
run --json
want_code 2
python3 -c '
import json, sys
j = json.loads(sys.argv[1])
assert j["status"] == "not_sent" and j["answered_by"] == "watch", j
' "$out" || fail "the JSON report is not the watch's not sent"

step="cable in"
ip address add 198.51.100.1/24 dev eth0
ip route add default via 198.51.100.2 dev eth0 2>/dev/null || true
wait_for 120 bash -c "tr -d '\r' <'$work/watch.out' | tail -n 1 | grep -q '^PLUGCHECK OK - Plug'" ||
  fail "the watch did not see the cable in"
run --fresh --format nagios
want_code 0
want_out '^PLUGCHECK OK - Plug, echo after [0-9.]+ ms \(from the watch, 0 s ago\) \| '
run --listen 1
want_code 0
want_out ': hears .*\(from the watch, [0-9]+ s ago\)'

# With the plugcheck service running, only its process may answer: a service of that name that is
# another program (Wine's print spooler) makes the watch by hand not the watch.
step="another program as the plugcheck service"
wine sc create plugcheck binPath= 'C:\windows\system32\spoolsv.exe' start= demand </dev/null >/dev/null 2>&1 ||
  fail "sc create failed"
wine sc start plugcheck </dev/null >/dev/null 2>&1 || true
wait_for 60 bash -c "wine sc query plugcheck </dev/null 2>/dev/null | grep -q RUNNING" || fail "the service does not run"
run --format nagios
want_code 3
want_err "the watch's channel"
want_err "its server is not the plugcheck service's process, which runs"
wine sc stop plugcheck </dev/null >/dev/null 2>&1 || true
wait_for 60 bash -c "! wine sc query plugcheck </dev/null 2>/dev/null | grep -q RUNNING" || fail "the service did not stop"
wine sc delete plugcheck </dev/null >/dev/null 2>&1 || fail "sc delete failed"
run --format nagios
want_code 0
want_out '\(from the watch, '

step="Ctrl+C"
kill -INT -- "-$watch"
wait_for 120 bash -c "! kill -0 $watch 2>/dev/null" || fail "Ctrl+C did not end the watch"
code=0
wait "$watch" || code=$?
watch=
[ "$code" = 0 ] || fail "the watch's exit code is $code, not 0"
run --json
want_code 0
python3 -c '
import json, sys
j = json.loads(sys.argv[1])
assert j["status"] == "plug" and "answered_by" not in j, j
' "$out" || fail "with the watch gone, the check is not its own"
echo "PASS (channel)"
