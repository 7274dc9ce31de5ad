#!/usr/bin/env bash
# plugcheck-cli.exe -I and -A under Wine, on lab host a with two links (wine-lab --links --shell):
# eth0 to b (198.51.100.0/24), eth1 to c (203.0.113.0/24), and spare0, which has no address. All
# runs share one lab and one wine server: Wine takes seconds to start, more under qemu. Also a
# name no adapter has, a pattern, the reason without a default route, @route, and a watch of
# every link, in which a link that loses its address with its cable stays reported.
#   wine_links_test.sh WINE_LAB TEMPLATE_PREFIX PLUGCHECK_CLI_EXE
#
# A pulled cable is made the way Windows shows it to a program: the adapter is not operational
# (under Wine: the interface is down, since Wine reads the operational state from IFF_UP alone)
# and its static address is listed behind a link-local one. The carrier alone would not do: Linux
# keeps the routes of an interface without carrier and hands the broadcast back.
set -euo pipefail
if [ "${1:-}" != --in-lab ]; then
  if [ $# -ne 3 ]; then
    echo "usage: wine_links_test.sh WINE_LAB TEMPLATE_PREFIX PLUGCHECK_CLI_EXE" >&2
    exit 2
  fi
  exec "$1" --links --shell "$2" "$(realpath "$0")" --in-lab "$(realpath "$3")"
fi

# From here on inside host a (wine-lab started this script there).
exe=$2
# Wine reads the arguments in the locale's character set, and the names below are UTF-8.
export LC_ALL=C.UTF-8
source "$(dirname "$0")/../support/wait_for.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ip link delete down0 # a switched-off adapter is not listed by Windows; this host has two links

source "$(dirname "$0")/../support/wine_cli_run.sh"
# json_check PYTHON: asserts on the report `j`, parsed from the output; what it prints is kept in $checked.
json_check() {
  checked=$(python3 -c '
import json, sys
j = json.loads(sys.stdin.read())
def check(condition, what):
    if not condition:
        sys.exit("not so: " + what)
'"$1" <<<"$out" 2>&1) || fail "the JSON report: $checked"
}

cable_out() { # cable_out INTERFACE ADDRESS/PREFIX
  ip link set "$1" down
  ip address flush dev "$1"
  ip address add 169.254.7.1/16 dev "$1"
  ip address add "$2" dev "$1"
}
cable_in() { # cable_in INTERFACE
  ip address delete 169.254.7.1/16 dev "$1"
  ip link set "$1" up
}

echo "== eth1's cable out"
cable_out eth1 203.0.113.1/24
run -I eth0
want_code 0
[ "$out" = "eth0: Plug" ] || fail "not the one line 'eth0: Plug'"
run -I eth1
want_code 2
want_out '^eth1: Socket Error or UnPlug: [^[:cntrl:]]+$'
want_err 'plugcheck-cli: eth1: the probe was not sent: '

run -A
want_code 2
want_out $'^eth0: Plug\neth1: Socket Error or UnPlug: [^[:cntrl:]]+$' # spare0, without an address, is left out
want_err 'plugcheck-cli: eth1: the probe was not sent: '
run -A --format nagios
want_code 2
want_out "^PLUGCHECK CRITICAL - eth1: Socket Error or UnPlug: [^;]+; eth0: Plug, echo after [0-9.]+ ms \\| .*'eth0 echo'=[0-9.]+s;;;0;1 .*'eth1 peers'=0;;;0"
[[ $out != *$'\n'* ]] || fail "more than one line"
run -A --json
want_code 2
json_check '
check(j["status"] == "not_sent" and j["exit_code"] == 2, "the whole check takes the worst link, not sent")
check([i["name"] for i in j["interfaces"]] == ["eth0", "eth1"], "the interfaces are eth0 and eth1")
eth0, eth1 = j["interfaces"]
check(eth0["status"] == "plug" and eth0["error"] is None, "eth0 is Plug")
check(eth0["address"] == "198.51.100.1" and eth0["network"] == "198.51.100.0/24", "eth0 has its address and network")
check(isinstance(eth0["echo_ms"], (int, float)) and j["echo_ms"] == eth0["echo_ms"], "the whole check has the echo of eth0")
check(eth1["status"] == "not_sent" and eth1["echo_ms"] is None and "carrier" in eth1["error"], "eth1 is not sent, for its carrier")
check(eth1["address"] == "203.0.113.1" and eth1["network"] == "203.0.113.0/24",
      "eth1 keeps its own address and network, not the link-local one listed before them")
check(eth0["index"] != eth1["index"] and eth1["index"] > 0, "each adapter has its own index")
print(eth1["index"])'
eth1_index=$checked

echo "== eth1's cable in, eth0's out"
cable_in eth1
cable_out eth0 198.51.100.1/24
run -I "$eth1_index"
want_code 0
[ "$out" = "eth1: Plug" ] || fail "not the one line 'eth1: Plug': -I by index $eth1_index"
run -I eth0
want_code 2
want_out '^eth0: Socket Error or UnPlug: [^[:cntrl:]]+$'

echo "== an adapter without an address, and a name that no adapter has"
run -I spare0 --json
want_code 2
json_check '
link = j["interfaces"][0]
check(link["name"] == "spare0" and link["status"] == "not_sent", "spare0 is not sent")
check(link["address"] is None and "no IPv4 address" in link["error"], "for want of an address")'
run -I eth1 -I eth9
want_code 2
[ "$out" = $'eth1: Plug\neth9: Socket Error or UnPlug: no interface has this name on this host' ] ||
  fail "eth9 is not reported as an absent link beside eth1"
want_err "plugcheck-cli: eth9: the probe was not sent: no interface has this name on this host"

echo "== a pattern"
run -I 'eth[1-9]'
want_code 0
[ "$out" = "eth1: Plug" ] || fail "not the one line 'eth1: Plug' for the pattern eth[1-9]"

echo "== without a default route (taking eth0 down dropped it), and the route's link beside a named one"
cable_in eth0
run
want_code 2
[ "$out" = "Socket Error or UnPlug: no route for 255.255.255.255 (no default route): name the link with -I" ] ||
  fail "not the reason for a host without a default route"
run -I @route -I eth1
want_code 2
[ "$out" = $'@route: Socket Error or UnPlug: no route for 255.255.255.255 (no default route)\neth1: Plug' ] ||
  fail "@route without a route is not reported beside eth1"
ip route add default via 198.51.100.2 dev eth0
run -I @route -I eth1
want_code 0
[ "$out" = $'eth0: Plug\neth1: Plug' ] || fail "@route is not eth0, which the default route leaves by"

echo "== a watch of every link: eth1 loses its address with its cable, as Windows takes a DHCP one"
step="--watch 2 -A"
watch_out=$work/watch.out
watch_err=$work/watch.err
# In a process group of its own, so that one signal reaches the program through Wine.
prom=$work/plugcheck.prom
setsid wine "$exe" --watch 2 -A --textfile "Z:${prom//\//\\}" >"$watch_out" 2>"$watch_err" </dev/null &
watch=$!
watch_line() { tr -d '\r' <"$watch_out" | grep -q -- "$1"; }
watch_fail() {
  kill -KILL -- "-$watch" 2>/dev/null || true
  out=$(tr -d '\r' <"$watch_out") err=$(tr -d '\r' <"$watch_err")
  fail "$@"
}
wait_for 120 watch_line 'Z eth1: Plug$' || watch_fail "no line 'eth1: Plug'"
ip link set eth1 down
ip address flush dev eth1
wait_for 60 watch_line 'Z eth1: Socket Error or UnPlug: ' || watch_fail "eth1 was not reported as not sent"
# Its series keep the network it had; eth0's go on beside them.
metric() { grep -qx -- "$1" "$prom" 2>/dev/null; }
wait_for 30 metric 'plugcheck_link_up{interface="eth1",network="203.0.113.0/24"} 0' ||
  watch_fail "eth1's series did not go to 0 with its network kept: $(grep '^plugcheck_link_up' "$prom" || true)"
metric 'plugcheck_link_up{interface="eth0",network="198.51.100.0/24"} 1' || watch_fail "eth0's series is not 1"
kill -INT -- "-$watch"
wait_for 60 eval '! kill -0 "$watch"' || watch_fail "Ctrl+C did not end the watch"
code=0
wait "$watch" || code=$?
out=$(tr -d '\r' <"$watch_out") err=$(tr -d '\r' <"$watch_err")
echo "-- plugcheck-cli $step: exit code $code"
want_code 0
[[ $(tail -n 1 <<<"$out") =~ Z\ eth1:\ Socket\ Error\ or\ UnPlug:\  ]] || fail "eth1 is not the last line: the link left the report"
[ ! -e "$prom" ] || fail "the watch left its metrics file behind"

echo "== a link whose address is a /32: not sent, in the words of Linux, and -A leaves it out"
ip link add host32 type veth peer name host32p
ip address add 192.0.2.200/32 dev host32
for dev in host32 host32p; do ip link set "$dev" up; done
run -I host32 --json
want_code 2
json_check '
link = j["interfaces"][0]
check(link["name"] == "host32" and link["status"] == "not_sent", "host32 is not sent")
check(link["error"] == "the interface'"'"'s address is a /32: no broadcast segment", "for want of a segment: " + str(link["error"]))'
run -A --json
json_check '
check("host32" not in [i["name"] for i in j["interfaces"]], "-A leaves host32 out")'
ip link delete host32

echo "== names beyond ASCII, inside the code page (1252 here) and outside it"
ip link add réseau0 type veth peer name réseau1
ip link add сеть0 type veth peer name сеть1
ip address add 192.0.2.1/26 dev réseau0
ip address add 192.0.2.65/26 dev сеть0
for dev in réseau0 réseau1 сеть0 сеть1; do ip link set "$dev" up; done
run -I réseau0 -I сеть0
want_code 0
# Text shows a name as written, in UTF-8 to a pipe, on Windows as on Linux.
[ "$out" = $'réseau0: Plug\nсеть0: Plug' ] || fail "not both links Plug, by their names"

echo "PASS (links)"
