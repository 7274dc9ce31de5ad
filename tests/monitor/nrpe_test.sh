#!/usr/bin/env bash
# The plugin line through NRPE, as a Nagios admin sets it up: the NRPE daemon of
# nagios-nrpe-server runs in lab host a with the package's example command file as it is
# installed, and check_nrpe (nagios-nrpe-plugin) asks it for check_plugcheck, which runs the
# installed /usr/lib/nagios/plugins/check_plugcheck as the nagios user. Each state must come
# through with its line and its exit code:
#   OK        the link works
#   UNKNOWN   port 4000 is held by a watch on the same host, run by hand as root, whose channel
#             NRPE's user may not use (tests/packaging/systemd_boot_test.sh has NRPE ask the
#             unit's watch)
#   WARNING   host a drops what comes to port 4000 (nftables), so no echo comes back
#   CRITICAL  the cable is out
# The example's command has limits on the echo time (-w 0.2 -c 0.5); how long an echo takes is
# not this test's business, so on a working link it must give the state that its own echo time
# and those limits call for, and OK comes from a command of the test's own without limits.
# Usage (as root): nrpe_test.sh BUILD_DIR
set -euo pipefail
. "$(dirname "$0")/installed_view.sh"
enter_installed_view "${1:?usage: nrpe_test.sh BUILD_DIR}" "$0" "$@"

examples=/usr/share/doc/plugcheck-cli/examples
[ -x /usr/lib/nagios/plugins/check_plugcheck ] || fail "no /usr/lib/nagios/plugins/check_plugcheck"
getent passwd nagios >/dev/null || fail "no nagios user: is nagios-nrpe-server installed?"

cat >"$work/nrpe.cfg" <<EOF
server_address=127.0.0.1
server_port=5666
allowed_hosts=127.0.0.1
nrpe_user=nagios
nrpe_group=nagios
dont_blame_nrpe=0
allow_bash_command_substitution=0
command_timeout=30
connection_timeout=60
include=$examples/nrpe-plugcheck.cfg
command[check_plugcheck_no_limits]=/usr/lib/nagios/plugins/check_plugcheck
EOF
start_in_host "$work/nrpe.log" a nrpe -c "$work/nrpe.cfg" -f
nrpe_listens() { in_host a ss -Htln 'sport = :5666' | grep -q 5666; }
wait_for 20 nrpe_listens || fail "nrpe never listened on 127.0.0.1:5666"

# Asks NRPE once for command $1 (the example's by default); sets $line and $code.
ask() {
  code=0
  line=$(in_host a /usr/lib/nagios/plugins/check_nrpe -H 127.0.0.1 -p 5666 -t 30 -c "${1:-check_plugcheck}" 2>&1) ||
    code=$?
}

number='[0-9]+(\.[0-9]+)?([eE][-+]?[0-9]+)?'
counts="'heard'=[0-9]+;;;0 'peers'=[0-9]+;;;0"
expect() {
  local state=$1 want_code=$2 pattern=$3
  ask "${4:-}"
  [ "$code" = "$want_code" ] || fail "$state: check_nrpe exited $code, not $want_code: $line"
  [[ $line =~ $pattern ]] || fail "$state: the line does not read as expected:"$'\n'"$line"$'\n'"pattern: $pattern"
  echo "   $state ($code): $line"
}

echo "-- OK: the link works"
expect OK 0 "^PLUGCHECK OK - Plug, echo after $number ms \| 'echo'=${number}s;;;0;1 $counts\$" check_plugcheck_no_limits

echo "-- the example's limits on a working link"
ask
# -w 0.2 -c 0.5: the echo's warn and crit fields, and the state they call for.
limited="^PLUGCHECK ([A-Z]+) - Plug, .* \\| 'echo'=(${number})s;0\\.2;0\\.5;0;1 $counts\$"
[[ $line =~ $limited ]] || fail "the example's command gave: $line"
state=${BASH_REMATCH[1]}
want=$(awk -v e="${BASH_REMATCH[2]}" 'BEGIN { print (e <= 0.2) ? "OK 0" : (e <= 0.5) ? "WARNING 1" : "CRITICAL 2" }')
[ "$state $code" = "$want" ] || fail "the example's command gave $state (exit $code) for $line, not $want"
echo "   $state ($code): $line"

echo "-- UNKNOWN: a watch of root's holds port 4000"
start_in_host "$work/watch.log" a /usr/bin/plugcheck-cli --watch 60
watch=$started
port_held() { in_host a ss -Hlun 'sport = :4000' | grep -q 4000; }
wait_for 20 port_held || fail "the watch never bound port 4000"
expect UNKNOWN 3 "^PLUGCHECK UNKNOWN - .*in use\\. Port 4000 is held by another program, and no watch could be asked: .*not open to this user: ask as root"
kill "$watch"
wait "$watch" || fail "the watch ended with $? on SIGTERM"
wait_for 20 eval '! port_held' || fail "port 4000 stayed bound after the watch ended"

echo "-- WARNING: host a drops what comes to port 4000"
in_host a nft "add table inet dropper; add chain inet dropper input { type filter hook input priority 0; };" \
  "add rule inet dropper input udp dport 4000 drop" || fail "nft refused the rule"
expect WARNING 1 "^PLUGCHECK WARNING - No echo within the second \| 'heard'=0;;;0 'peers'=0;;;0\$"
in_host a nft delete table inet dropper

echo "-- CRITICAL: the cable is out"
"$monitor_top/scripts/lab" unplug "$lab" a
expect CRITICAL 2 "^PLUGCHECK CRITICAL - Socket Error or UnPlug: .+ \| 'heard'=0;;;0 'peers'=0;;;0\$"

echo "$test_name: ok"
