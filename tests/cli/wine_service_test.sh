#!/usr/bin/env bash
# plugcheck-cli.exe --service under Wine's service control manager, inside lab host a of a lab of
# its own: sc create and sc start run the watch as a service (start pending until the first
# verdict, then running); its metrics file appears and follows the cable, and so do the checks
# beside it, which ask the service's watch over its pipe; sc stop ends it through
# the Ctrl+C path, removes the file and leaves the service stopped with exit code 0. Also: a
# second service on the taken port and a service with bad arguments stop with the service-specific
# exit code 3 and say why in the event log; --service at a console is refused with exit code 3.
#
# Wine keeps no event log: ReportEvent only traces its strings (WINEDEBUG=+eventlog: trace for
# information, warn for a warning, err for an error), which is what this test reads. The wine
# server runs persistent (wineserver -p): the service control manager, and with it the service,
# would otherwise end with the last Wine program.
#   wine_service_test.sh TEMPLATE_PREFIX PLUGCHECK_CLI_EXE       (as root)
set -euo pipefail
if [ $# -ne 2 ]; then
  echo "usage: wine_service_test.sh TEMPLATE_PREFIX PLUGCHECK_CLI_EXE" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
lab=$here/../../scripts/lab
source "$here/../wine/wine-env.sh"
template=$1
exe=$(realpath "$2")
wine_env "$template"
wine_init_prefix

# Labs of this test that a killed run left behind (its process is gone), with their persistent
# wine servers: end what runs inside them, then remove them and their prefixes.
for ns in /run/netns/ws*-a; do
  [ -e "$ns" ] || continue
  stale=$(basename "$ns" -a)
  owner=${stale#ws}
  owner=${owner%%-*}
  kill -0 "$owner" 2>/dev/null && continue
  for h in a b; do
    pids=$(ip netns pids "$stale-$h" 2>/dev/null || true)
    [ -n "$pids" ] && kill -KILL $pids 2>/dev/null || true
  done
  "$lab" down "$stale"
  rm -rf "$(dirname "$WINEPREFIX")/service-$stale"
done

name=ws$$-$RANDOM
work=$(mktemp -d)
prefix=$(dirname "$WINEPREFIX")/service-$name
prom=$work/plugcheck.prom
log=$work/wine.log
winpath() { echo "Z:${1//\//\\}"; }

cleanup() {
  if [ -d "$prefix" ] && [ -e "/run/netns/$name-a" ]; then
    WINEPREFIX=$prefix timeout 60 "$lab" exec "$name" a wineserver -k </dev/null >/dev/null 2>&1 || true
  fi
  for h in a b; do
    pids=$(ip netns pids "$name-$h" 2>/dev/null || true)
    [ -n "$pids" ] && kill -KILL $pids 2>/dev/null || true
  done
  "$lab" down "$name"
  rm -rf "$prefix" "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL (service): $*" >&2
  echo "--- events (Wine's trace of ReportEvent):" >&2
  grep ':eventlog:ReportEvent' "$log" >&2 2>/dev/null || true
  echo "--- $prom:" >&2
  cat "$prom" >&2 2>/dev/null || true
  exit 1
}

"$lab" up "$name"
cp -a "$template" "$prefix"
export WINEPREFIX=$prefix
# Never in the machine's own network namespace (PID 1's, or the one this script started in).
machine_ns=$(stat -L -c %i /proc/1/ns/net 2>/dev/null || stat -L -c %i /proc/self/ns/net)
[ "$(stat -L -c %i "/run/netns/$name-a")" != "$machine_ns" ] || fail "host a is this machine's namespace; refusing"

# The first Wine program in the prefix starts the service control manager, whose services inherit
# its standard error and WINEDEBUG: that file is the event log's stand-in.
timeout 300 "$lab" exec "$name" a wineserver -p </dev/null >/dev/null 2>&1 || fail "the wine server did not start"
timeout 300 "$lab" exec "$name" a env WINEDEBUG=-all,+eventlog wine sc query eventlog </dev/null >/dev/null 2>"$log" ||
  fail "Wine's service control manager did not start"

run_sc() { timeout 300 "$lab" exec "$name" a wine sc "$@" </dev/null 2>/dev/null | tr -d '\r'; }
state() { run_sc query "$1" | sed -n 's/^ *STATE *: [0-9]* *\([A-Z_]*\).*/\1/p'; }
exit_codes() { run_sc query "$1" | sed -n 's/^ *\(WIN32_EXIT_CODE\|SERVICE_EXIT_CODE\) *: \([0-9]*\).*/\2/p' | paste -sd' '; }
wait_for() { # wait_for SECONDS WHAT COMMAND...: a watchdog, not a timing claim (Wine may run under qemu)
  local seconds=$1 what=$2
  shift 2
  for _ in $(seq 1 "$((seconds * 2))"); do
    "$@" && return 0
    sleep 0.5
  done
  fail "$what (after ${seconds} s)"
}
# A sample of the route's link (any adapter name, the lab's network) with this value.
metric() { grep -qE "^$1\\{interface=\"[^\"]+\",network=\"198\\.51\\.100\\.0/24\"(,$2)?\\} $3\$" "$prom" 2>/dev/null; }
event() { grep -q "$1" "$log"; }
is_state() { [ "$(state "$1")" = "$2" ]; }

echo "-- sc create, sc start"
run_sc create plugcheck binPath= "$(winpath "$exe") --service --watch 2 --textfile $(winpath "$prom")" start= demand >/dev/null ||
  fail "sc create failed"
run_sc start plugcheck >/dev/null || true
wait_for 300 "no metrics file with plugcheck_link_up 1" metric plugcheck_link_up '' 1
wait_for 60 "the service is not RUNNING ($(state plugcheck))" is_state plugcheck RUNNING
event 'trace:eventlog:ReportEventW L"checks every 2 s, metrics in Z:' || fail "no start event"
event 'trace:eventlog:ReportEventW L"Plug, echo after ' || fail "no information event for the first verdict"
echo "   RUNNING; plugcheck_link_up 1; events: started, Plug"

# A check beside the service asks its watch over the pipe: the pipe's server is the process that
# the service control manager names for the service.
check() { # check ARGS...: the plugin line of a check in host a; its exit code in $code
  code=0
  out=$(timeout 300 "$lab" exec "$name" a wine "$exe" --format nagios "$@" </dev/null 2>/dev/null) || code=$?
  out=${out//$'\r'/}
}
echo "-- a check beside the service"
check
[ "$code" = 0 ] || fail "a check beside the service: exit code $code: $out"
[[ $out =~ ^PLUGCHECK\ OK\ -\ Plug,\ echo\ after\ [0-9.]+\ ms\ \(from\ the\ watch, ]] ||
  fail "a check beside the service is not the watch's Plug: $out"
echo "   ${out%% |*}"

echo "-- a second service on the taken port, and one with bad arguments"
run_sc create plugcheck-second binPath= "$(winpath "$exe") --service --watch 2" start= demand >/dev/null ||
  fail "sc create plugcheck-second failed"
run_sc create plugcheck-bad binPath= "$(winpath "$exe") --service --watch 1" start= demand >/dev/null ||
  fail "sc create plugcheck-bad failed"
run_sc start plugcheck-second >/dev/null || true
run_sc start plugcheck-bad >/dev/null || true
wait_for 300 "plugcheck-second did not stop" is_state plugcheck-second STOPPED
wait_for 300 "plugcheck-bad did not stop" is_state plugcheck-bad STOPPED
# ERROR_SERVICE_SPECIFIC_ERROR (1066) and the program's exit code 3.
[ "$(exit_codes plugcheck-second)" = "1066 3" ] || fail "plugcheck-second: exit codes $(exit_codes plugcheck-second)"
[ "$(exit_codes plugcheck-bad)" = "1066 3" ] || fail "plugcheck-bad: exit codes $(exit_codes plugcheck-bad)"
event 'err:eventlog:ReportEventW L"Could not bind socket' || fail "no error event for the taken port"
event 'err:eventlog:ReportEventW L"--watch needs' || fail "no error event for the bad arguments"
is_state plugcheck RUNNING || fail "the first service is no longer RUNNING"
echo "   both STOPPED with 1066 and 3; error events: the port, the arguments"

# Windows drops a disconnected adapter's addresses, and the probe then has no route. (A carrier
# loss alone would not do under Wine: Linux keeps the routes and loops the broadcast back.)
echo "-- cable out: host a's adapter loses its address"
ip -n "$name-a" addr flush dev eth0
wait_for 120 "plugcheck_link_up did not go 0" metric plugcheck_link_up '' 0
metric plugcheck_status 'status="not_sent"' 1 || fail "the status is not not_sent"
event 'err:eventlog:ReportEventW L"Socket Error or UnPlug' || fail "no error event for the pulled cable"
check
[ "$code" = 2 ] || fail "a check with the cable out: exit code $code: $out"
[[ $out =~ ^PLUGCHECK\ CRITICAL\ -\ Socket\ Error\ or\ UnPlug:.*from\ the\ watch ]] ||
  fail "a check with the cable out is not the watch's: $out"
echo "-- cable in"
ip -n "$name-a" addr add 198.51.100.1/24 dev eth0
ip -n "$name-a" route add default via 198.51.100.2 dev eth0
wait_for 120 "plugcheck_link_up did not come back to 1" metric plugcheck_link_up '' 1
[ "$(grep -c 'trace:eventlog:ReportEventW L"Plug, echo after ' "$log")" -ge 2 ] || fail "no event for the link back"
echo "   plugcheck_link_up 0, an error event; then 1 again, an information event"

echo "-- sc stop"
run_sc stop plugcheck >/dev/null || true
wait_for 120 "the service did not reach STOPPED ($(state plugcheck))" is_state plugcheck STOPPED
[ "$(exit_codes plugcheck)" = "0 0" ] || fail "exit codes $(exit_codes plugcheck), not 0 0"
[ ! -e "$prom" ] || fail "the metrics file is still there"
left=$(ls -A "$work" | grep -v '^wine.log$' || true)
[ -z "$left" ] || fail "left in the textfile folder: $left"
event 'trace:eventlog:ReportEventW L"0"' || fail "no stop event with exit code 0"
for pid in $(ip netns pids "$name-a"); do
  ! grep -qa 'plugcheck-cli.exe' "/proc/$pid/cmdline" 2>/dev/null || fail "plugcheck-cli.exe still runs (pid $pid)"
done
echo "   STOPPED, exit codes 0 0; the file removed; no plugcheck-cli.exe left"

echo "-- --service at a console"
code=0
out=$(timeout 300 "$lab" exec "$name" a wine "$exe" --service --watch 2 </dev/null 2>&1) || code=$?
[ "$code" = 3 ] || fail "exit code $code, not 3: $out"
grep -q 'plugcheck-cli: --service is for the service control manager' <<<"$out" || fail "no reason given: $out"
echo "   exit code 3: ${out%%$'\r'*}"

for service in plugcheck plugcheck-second plugcheck-bad; do
  run_sc delete "$service" >/dev/null || fail "sc delete $service failed"
done
echo "PASS (service)"
