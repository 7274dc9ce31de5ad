#!/usr/bin/env bash
# plugcheck-cli.exe and the Linux plugcheck-cli on one segment hear each other's census: a watch
# under Wine in lab host a (wine-lab --shell) and a Linux watch in lab host b, each with its
# metrics file. Each must hear the other (plugcheck_peers 1), be heard by it (plugcheck_heard_by 1:
# the other's census datagram lists it) and count it as a census sender; then the Linux watch
# stops cleanly and the Windows watch forgets it at once (no lost host), and the Windows watch,
# ended by Ctrl+C, says it is leaving as well.
#   wine_census_test.sh WINE_LAB TEMPLATE_PREFIX PLUGCHECK_CLI_EXE LINUX_PLUGCHECK_CLI
set -euo pipefail
if [ "${1:-}" != --in-lab ]; then
  if [ $# -ne 4 ]; then
    echo "usage: wine_census_test.sh WINE_LAB TEMPLATE_PREFIX PLUGCHECK_CLI_EXE LINUX_PLUGCHECK_CLI" >&2
    exit 2
  fi
  [ -x "$4" ] || { echo "wine_census_test.sh: no Linux plugcheck-cli at $4 (build the linux preset first)" >&2; exit 1; }
  exec "$1" --shell "$2" "$(realpath "$0")" --in-lab "$(realpath "$3")" "$(realpath "$4")"
fi

# From here on inside host a (wine-lab started this script there, and named the lab).
exe=$2 linux_cli=$3
host_b=${PLUGCHECK_WINE_LAB_NAME:?wine-lab names its lab}-b
own=$(stat -L -c %i /proc/self/ns/net)
[ "$(stat -L -c %i "/run/netns/$host_b")" != "$own" ] || { echo "host b is this namespace; refusing" >&2; exit 1; }
work=$(mktemp -d)
wine_pid= linux_pid=
cleanup() {
  [ -n "$linux_pid" ] && kill -KILL "$linux_pid" 2>/dev/null || true
  [ -n "$wine_pid" ] && kill -KILL -- "-$wine_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
win_prom=$work/windows.prom linux_prom=$work/linux.prom

fail() {
  echo "FAIL: $*" >&2
  for f in "$win_prom" "$linux_prom" "$work/win.err" "$work/linux.err"; do
    echo "--- $f:" >&2; grep -v '^#' "$f" >&2 2>/dev/null || true
  done
  exit 1
}
# value FILE FAMILY: the value of the one sample of FAMILY for the link on the lab's network.
value() {
  sed -n "s/^$2{interface=\"[^\"]*\",network=\"198\\.51\\.100\\.0\\/24\"} \\([0-9.]*\\)\$/\\1/p" "$1" 2>/dev/null | head -n 1
}
# hears FILE: the watch of FILE hears the other host, is heard by it and counts it as a census sender.
hears() { [ "$(value "$1" plugcheck_peers)" = 1 ] && [ "$(value "$1" plugcheck_heard_by)" = 1 ] &&
  [ "$(value "$1" plugcheck_census_senders)" = 1 ]; }
wait_until() { # wait_until SECONDS WHAT COMMAND...: a watchdog, not a timing claim (Wine may run under qemu)
  local limit=$1 what=$2
  shift 2
  for _ in $(seq 1 $((limit * 2))); do
    "$@" && return 0
    sleep 0.5
  done
  fail "$what"
}

# In a process group of its own, so that Ctrl+C (SIGINT) reaches the program through Wine; a
# background job of a script would have SIGINT ignored, and an ignored signal stays ignored.
setsid wine "$exe" --watch 2 --census-floor 5 --textfile "Z:${win_prom//\//\\}" >"$work/win.out" 2>"$work/win.err" </dev/null &
wine_pid=$!
ip netns exec "$host_b" "$linux_cli" --watch 2 --census-floor 5 --textfile "$linux_prom" \
  >"$work/linux.out" 2>"$work/linux.err" </dev/null &
linux_pid=$!

wait_until 300 "the Windows watch does not hear the Linux one, or is not heard by it" hears "$win_prom"
wait_until 60 "the Linux watch does not hear the Windows one, or is not heard by it" hears "$linux_prom"
echo "-- each watch hears the other and is heard by it"
[ "$(value "$win_prom" plugcheck_peers_own_network)" = 1 ] || fail "the Windows watch's peer is not of its own network"

kill -TERM "$linux_pid"
wait "$linux_pid" || fail "the Linux watch did not end cleanly on SIGTERM"
linux_pid=
gone() { [ "$(value "$win_prom" plugcheck_census_senders)" = 0 ] && [ "$(value "$win_prom" plugcheck_lost_peers)" = 0 ]; }
wait_until 60 "the Windows watch did not forget the Linux watch that left" gone
grep -q '^plugcheck_lost_peer{' "$win_prom" && fail "a host that left is reported lost"
echo "-- the Linux watch left and the Windows watch forgot it at once"
kill -INT -- "-$wine_pid"
wait "$wine_pid" || fail "Ctrl+C did not end the Windows watch with 0"
wine_pid=
[ ! -e "$win_prom" ] || fail "the Windows watch left its file"
echo "PASS"
