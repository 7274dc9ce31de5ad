#!/usr/bin/env bash
# plugcheck-watch.service as an admin meets it: the plugcheck-cli package (made by deb_test.sh)
# installed in a Debian 12 system booted under a real systemd (debian_tree.sh, booted_tree.sh)
# in lab host a, whose peer b holds the other end of the cable; node_exporter as Debian ships
# it, with only its textfile collector. A drop-in makes the watch check every 2 seconds instead
# of 30 and changes nothing else of the unit:
#   an upgrade from the released 1.0.0 (released_package.sh) restarts a running watch on the new
#     program, keeps the admin's /etc/default/plugcheck-watch and leaves a stopped watch stopped;
#     its purge gives the textfile folder back the sticky bit an admin had set;
#   enable --now: node_exporter serves plugcheck_link_up 1, with the link state read, under the
#     unit's sandbox (system-call filter, address families), whose exposure stays at most 1.3;
#   the textfile folder is sticky: the watch's user replaces its own file but cannot remove or
#     replace root's or another user's;
#   the cable out: 0; back: 1; the journal has one line per change and no repeats;
#   check_nrpe -c check_plugcheck asks the watch once NRPE's user joins its group (UNKNOWN
#     before, saying so): OK, CRITICAL with the cable out, OK again; plugcheck-cli by hand as
#     root answers from the watch too (its last check, --fresh, and --listen's census);
#   a reinstall restarts a running watch (a new MainPID) and leaves a stopped one stopped;
#   "-I eth0" in /etc/default/plugcheck-watch: after a restart the link's series, labelled with
#     its interface and network; a reinstall keeps the admin's file and the restarted watch
#     uses it; "-I eth0 -I eth9 -I en*" (a fleet's file) runs, with eth9 reported absent; refused
#     arguments restart every RestartSec and systemctl status says why;
#   stop: the file is gone;
#   without the textfile folder the start fails once, is listed as failed and is not retried;
#   with the folder back it starts again;
#   purge: no ACL entry, no sticky bit (the folder had none), no file of the watch's left,
#     others' files kept.
# Run as root from the repository's top folder, after deb_test.sh (or cpack -G DEB) has made the
# package in BUILD_DIR:
#   tests/packaging/systemd_boot_test.sh build/linux
set -euo pipefail
cd "$(dirname "$0")/../.."
. tests/packaging/booted_tree.sh

fail() {
  echo "systemd_boot_test: $*" >&2
  if [ -n "$booted_leader" ]; then
    echo "--- the unit and its journal" >&2
    in_booted systemctl status --no-pager plugcheck-watch.service >&2 || true
    in_booted journalctl --no-pager -n 30 -u plugcheck-watch.service >&2 || true
  fi
  exit 1
}

if [ -z "${PLUGCHECK_BOOTED_LAB:-}" ]; then
  build=$(cd "${1:?usage: systemd_boot_test.sh BUILD_DIR}" && pwd)
  deb=$(ls "$build"/plugcheck-cli_*.deb 2>/dev/null || true)
  [ -n "$deb" ] && [ "$(wc -l <<<"$deb")" = 1 ] ||
    fail "no single plugcheck-cli package in $build: run tests/packaging/deb_test.sh $1 first"
  released=$(tests/packaging/released_package.sh "$build") || fail "no package of the last release"
  tree=$(tests/packaging/debian_tree.sh)
  lab=boot$$
  work=$(mktemp -d)
  trap 'scripts/lab down "$lab" || true; rm -rf "$work"' EXIT
  trap 'exit 143' TERM INT
  scripts/lab up "$lab"
  # Again in a private mount namespace: the booted tree's overlay goes with it.
  code=0
  PLUGCHECK_BOOTED_LAB=$lab PLUGCHECK_BOOTED_WORK=$work unshare --mount --propagation private \
    "$PWD/tests/packaging/systemd_boot_test.sh" "$deb" "$tree" "$released" || code=$?
  exit $code
fi

deb=$1 tree=$2 released=$3
lab=$PLUGCHECK_BOOTED_LAB work=$PLUGCHECK_BOOTED_WORK
trap booted_tree_down EXIT
trap 'exit 143' TERM INT

unit=plugcheck-watch.service
textfile_dir=/var/lib/prometheus/node-exporter
textfile=$textfile_dir/plugcheck.prom

source tests/support/wait_for.sh
scrape() { in_booted curl -fsS --max-time 5 http://127.0.0.1:9100/metrics; }
# The value of one sample in a scrape, e.g. sample "plugcheck_checks_total{$link,status=\"plug\"}".
# The series of host a's link, eth0, the one the route names and the one -I names below.
link='interface="eth0",network="198.51.100.0/24"'
sample() { scrape | awk -v name="$1" '$1 == name { print $2 }'; }
sample_is() { [ "$(sample "$1")" = "$2" ]; }
sample_at_least() { local v; v=$(sample "$1"); [ -n "$v" ] && [ "$v" -ge "$2" ]; }
checks() { sample "plugcheck_checks_total{$link,status=\"$1\"}"; }
property() { in_booted systemctl show --value -p "$1" "$unit"; }
# The watch's command line, its arguments as systemd split them.
cmdline() {
  local main
  main=$(property MainPID)
  if [ "$main" = 0 ]; then echo "no process"; else in_booted cat "/proc/$main/cmdline" | tr '\0' ' '; fi
}
# The watch's own journal lines (its standard output and error), without systemd's about it.
watch_journal() { in_booted journalctl --no-pager -o cat "_PID=$1"; }

echo "-- booting Debian 12 under systemd-nspawn in lab host $lab-a"
booted_tree_prepare "$tree" "$work"
cp "$deb" "$booted_root/root/plugcheck-cli.deb"
cp "$released" "$booted_root/root/plugcheck-cli-released.deb"
new_version=$(dpkg-deb -f "$deb" Version)
# node_exporter with only its textfile collector, on the host's loopback.
echo 'ARGS="--collector.disable-defaults --collector.textfile --web.listen-address=127.0.0.1:9100"' \
  >"$booted_root/etc/default/prometheus-node-exporter"
# The unit's own command with a check every 2 seconds.
start=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/lib/systemd/system/$unit | sed -n 's/^ExecStart=//p')
[[ $start == *" --watch 30 "* ]] || fail "the unit's ExecStart does not watch every 30 seconds: $start"
mkdir -p "$booted_root/etc/systemd/system/$unit.d"
printf '%s\n' "[Service]" "ExecStart=" "ExecStart=${start/ --watch 30 / --watch 2 }" \
  >"$booted_root/etc/systemd/system/$unit.d/every-2-seconds.conf"
booted_tree_boot "$lab" a || fail "the tree did not boot: $(tail -20 "$work/console.log")"
echo "   $(in_booted systemctl --version | head -1), running"

# The watch's user cannot remove or rename over a file in the sticky textfile folder that is not
# its own (argument: the file's name).
as_watch() { in_booted setpriv --reuid=plugcheck --regid=plugcheck --clear-groups "$@"; }
out_of_reach() {
  local name=$1
  as_watch rm -f "$textfile_dir/$name" 2>/dev/null && fail "the watch's user removed $name"
  as_watch sh -c "echo forged >$textfile_dir/.forged && mv -f $textfile_dir/.forged $textfile_dir/$name" 2>/dev/null &&
    fail "the watch's user replaced $name"
  as_watch rm -f "$textfile_dir/.forged"
  in_booted test -e "$textfile_dir/$name" || fail "$name is gone"
}
dpkg_i() { in_booted dpkg -i "/root/$1" >"$work/dpkg.log" 2>&1 || fail "dpkg -i $1: $(cat "$work/dpkg.log")"; }
installed_version() { in_booted dpkg-query -W -f '${Version}' plugcheck-cli; }

echo "-- an upgrade from $(dpkg-deb -f "$released" Version) to $new_version"
# An admin's sticky bit, which the purge must leave.
in_booted chmod +t "$textfile_dir"
dpkg_i plugcheck-cli-released.deb
in_booted sh -c "echo 'PLUGCHECK_WATCH_ARGS=\"-I eth0\"' >>/etc/default/plugcheck-watch" ||
  fail "could not write /etc/default/plugcheck-watch"
in_booted systemctl enable --now "$unit" >/dev/null 2>&1 || fail "systemctl enable --now failed with the released package"
wait_for 30 sample_is "plugcheck_link_up{$link}" 1 || fail "the released watch never served plugcheck_link_up 1"
released_pid=$(property MainPID)
dpkg_i plugcheck-cli.deb
[ "$(installed_version)" = "$new_version" ] || fail "after the upgrade plugcheck-cli is $(installed_version)"
upgraded_pid=$(property MainPID)
[ "$(property ActiveState)" = active ] && [ "$upgraded_pid" != 0 ] && [ "$upgraded_pid" != "$released_pid" ] ||
  fail "after the upgrade the watch is $(property ActiveState) with MainPID $upgraded_pid (was $released_pid)"
in_booted grep -qx 'PLUGCHECK_WATCH_ARGS="-I eth0"' /etc/default/plugcheck-watch ||
  fail "the upgrade did not keep the admin's /etc/default/plugcheck-watch: $(cat "$work/dpkg.log")"
[[ $(cmdline) == *" -I eth0 "* ]] || fail "the upgraded watch does not take the admin's arguments: $(cmdline)"
wait_for 30 sample_is "plugcheck_link_up{$link}" 1 || fail "the upgraded watch serves no plugcheck_link_up 1"
in_booted test -k "$textfile_dir" || fail "after the upgrade $textfile_dir is not sticky"
echo "   running: MainPID $released_pid -> $upgraded_pid, the admin's file kept: $(cmdline)"
in_booted systemctl stop "$unit"
dpkg_i plugcheck-cli-released.deb # back, stopped
[ "$(property ActiveState)" = inactive ] || fail "going back to the released package started the stopped watch"
dpkg_i plugcheck-cli.deb
[ "$(installed_version)" = "$new_version" ] && [ "$(property ActiveState)" = inactive ] ||
  fail "the upgrade of a stopped watch left it $(property ActiveState) at $(installed_version)"
echo "   stopped: stays stopped"
in_booted dpkg --purge plugcheck-cli >"$work/dpkg.log" 2>&1 || fail "dpkg --purge: $(cat "$work/dpkg.log")"
in_booted test -k "$textfile_dir" || fail "the purge took the admin's sticky bit off $textfile_dir"
acl=$(in_booted getfacl --omit-header --absolute-names --skip-base "$textfile_dir")
[ -z "$acl" ] || fail "after the purge $textfile_dir still has the released unit's ACL"$'\n'"$acl"
echo "   purged: the admin's sticky bit kept, the ACL entry gone"
in_booted chmod -t "$textfile_dir"

echo "-- dpkg -i; systemctl enable --now $unit"
in_booted dpkg -i /root/plugcheck-cli.deb >"$work/dpkg.log" 2>&1 || fail "dpkg -i: $(cat "$work/dpkg.log")"
state=$(in_booted systemctl is-enabled "$unit" || true)
[ "$state" = disabled ] || fail "after installation the unit is '$state', not disabled"
in_booted systemctl enable --now "$unit" >/dev/null 2>&1 || fail "systemctl enable --now failed"
wait_for 30 sample_is "plugcheck_link_up{$link}" 1 ||
  fail "node_exporter never served plugcheck_link_up 1: $(scrape | grep -E '^(plugcheck|node_textfile)' || true)"
echo "   scraped: plugcheck_link_up 1"
sample_is "plugcheck_link_state_known{$link}" 1 || fail "the watch could not read the link state in its sandbox"
sample_is node_textfile_scrape_error 0 || fail "node_exporter could not read the textfile"
owner=$(in_booted stat -c '%U %a' "$textfile")
[ "$owner" = "plugcheck 644" ] || fail "$textfile is '$owner', not plugcheck's with mode 644"
acl=$(in_booted getfacl --omit-header --absolute-names --skip-base "$textfile_dir")
grep -qx 'user:plugcheck:rwx' <<<"$acl" || fail "no ACL entry for plugcheck on $textfile_dir: $acl"
in_booted test -k "$textfile_dir" || fail "$textfile_dir is not sticky under the watch"
pid=$(property MainPID)
# The sandbox is in force: its user, no new privileges, the system-call filter (which also holds
# the address families).
status=$(in_booted sed -n 's/^\(Uid\|NoNewPrivs\|Seccomp\):[[:space:]]*\([0-9]*\).*/\1 \2/p' "/proc/$pid/status" |
  paste -sd' ')
[ "$status" = "Uid $(in_booted id -u plugcheck) NoNewPrivs 1 Seccomp 2" ] ||
  fail "the watch runs without its sandbox: $status"

echo "-- systemd-analyze security $unit"
in_booted systemd-analyze security "$unit" >"$work/security.log" 2>&1 || true
exposure=$(sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p' "$work/security.log")
[ -n "$exposure" ] || fail "systemd-analyze security: $(tail -5 "$work/security.log")"
awk -v e="$exposure" 'BEGIN { exit !(e <= 1.3) }' ||
  fail "the unit's exposure is $exposure, above 1.3: $(grep -F '✗' "$work/security.log")"
echo "   exposure $exposure"

echo "-- the sticky textfile folder: others' files out of the watch's reach, its own replaced"
in_booted sh -c "echo 'root_metric 1' >$textfile_dir/other.prom"
in_booted sh -c "echo 'nobody_metric 1' >$textfile_dir/nobody.prom && chown nobody: $textfile_dir/nobody.prom"
out_of_reach other.prom
out_of_reach nobody.prom
inode=$(in_booted stat -c %i "$textfile")
wait_for 30 eval '[ "$(in_booted stat -c %i "$textfile")" != "$inode" ]' || fail "the watch did not replace its own file"
sample_is node_textfile_scrape_error 0 || fail "node_exporter could not read the textfiles"
in_booted rm -f "$textfile_dir/nobody.prom"
echo "   root's and nobody's files kept from the watch's user; its own replaced (inode $inode -> $(in_booted stat -c %i "$textfile"))"

echo "-- the cable out, and back"
# Each state holds for at least two checks, so a repeated line would show in the journal.
wait_for 30 sample_at_least "plugcheck_checks_total{$link,status=\"plug\"}" 2 || fail "fewer than 2 checks said Plug"
scripts/lab unplug "$lab" a
not_sent=$(checks not_sent)
wait_for 30 sample_at_least "plugcheck_checks_total{$link,status=\"not_sent\"}" $((not_sent + 2)) ||
  fail "the cable is out, yet no two checks said not sent"
sample_is "plugcheck_link_up{$link}" 0 || fail "the cable is out, yet plugcheck_link_up is $(sample "plugcheck_link_up{$link}")"
echo "   scraped: plugcheck_link_up 0"
scripts/lab plug "$lab" a
plug=$(checks plug)
wait_for 30 sample_at_least "plugcheck_checks_total{$link,status=\"plug\"}" $((plug + 2)) ||
  fail "the cable is back, yet no two checks said Plug"
sample_is "plugcheck_link_up{$link}" 1 || fail "the cable is back, yet plugcheck_link_up is $(sample "plugcheck_link_up{$link}")"
echo "   scraped: plugcheck_link_up 1"
[ "$(property MainPID)" = "$pid" ] && [ "$(property NRestarts)" = 0 ] ||
  fail "the watch did not run through (MainPID $pid -> $(property MainPID), NRestarts $(property NRestarts))"

echo "-- the journal: one line per change"
watch_journal "$pid" >"$work/journal.txt"
sed 's/^/   /' "$work/journal.txt"
# Verdict lines start with the check's time; the others give a verdict's reason.
verdicts=$(sed -n 's/^[0-9][0-9T:.-]*Z //p' "$work/journal.txt" | sed 's/:.*//')
[ "$verdicts" = $'Plug\nSocket Error or UnPlug\nPlug' ] ||
  fail "the watch reported"$'\n'"$verdicts"$'\n'"for Plug, the cable out, Plug"
repeated=$(sed 's/^[0-9][0-9T:.-]*Z //' "$work/journal.txt" | uniq -d)
[ -z "$repeated" ] || fail "repeated in the journal: $repeated"
[ "$(grep -cv '^[0-9][0-9T:.-]*Z ' "$work/journal.txt")" -le 1 ] ||
  fail "more than one reason for one pulled cable"

echo "-- checks on the watched host ask the watch: check_nrpe, plugcheck-cli by hand"
# NRPE as Debian ships it, with the package's example command less its limits on the echo time
# (how long an echo takes is not this test's business).
in_booted sh -c "sed 's/ -w 0.2 -c 0.5\$//' /usr/share/doc/plugcheck-cli/examples/nrpe-plugcheck.cfg \
  >/etc/nagios/nrpe.d/plugcheck.cfg" || fail "could not install the NRPE example"
nrpe_up() { in_booted /usr/lib/nagios/plugins/check_nrpe -H 127.0.0.1 -t 10; }
# Asks NRPE for check_plugcheck; sets $line and $code.
nrpe() {
  code=0
  line=$(in_booted /usr/lib/nagios/plugins/check_nrpe -H 127.0.0.1 -t 20 -c check_plugcheck 2>&1) || code=$?
}
nrpe_gives() { nrpe; [ "$code" = "$1" ]; }
in_booted systemctl restart nagios-nrpe-server || fail "nagios-nrpe-server did not restart"
wait_for 30 nrpe_up || fail "NRPE does not answer"
# Outside the watch's group NRPE's user may not ask: UNKNOWN, with the group to join.
nrpe
[ "$code" = 3 ] && [[ $line == "PLUGCHECK UNKNOWN - Could not bind socket."*"(adduser nagios plugcheck"* ]] ||
  fail "outside the watch's group check_nrpe gave ($code): $line"
echo "   outside the group ($code): $line"
[ "$(in_booted stat -c '%a %U %G' /run/plugcheck)" = "750 plugcheck plugcheck" ] ||
  fail "/run/plugcheck is $(in_booted stat -c '%a %U %G' /run/plugcheck)"
sock=$(in_booted sh -c 'ls /run/plugcheck/watch-*.sock')
[ "$(in_booted stat -c '%a %U %G %F' "$sock")" = "660 plugcheck plugcheck socket" ] ||
  fail "$sock is $(in_booted stat -c '%a %U %G %F' "$sock")"
in_booted adduser --quiet nagios plugcheck || fail "adduser nagios plugcheck failed"
in_booted systemctl restart nagios-nrpe-server || fail "nagios-nrpe-server did not restart"
wait_for 30 nrpe_up || fail "NRPE does not answer after its restart"
from_watch='\(from the watch, [0-9]+ s ago\)'
nrpe
[ "$code" = 0 ] && [[ $line =~ ^"PLUGCHECK OK - Plug, echo after "[0-9.]+" ms "$from_watch" | " ]] ||
  fail "with the watch running check_nrpe gave ($code): $line"
echo "   OK ($code): $line"
scripts/lab unplug "$lab" a
wait_for 30 nrpe_gives 2 || fail "the cable is out, yet check_nrpe gives ($code): $line"
[[ $line =~ ^"PLUGCHECK CRITICAL - Socket Error or UnPlug: ".*$from_watch ]] || fail "the cable is out: $line"
echo "   CRITICAL ($code): $line"
scripts/lab plug "$lab" a
wait_for 30 nrpe_gives 0 || fail "the cable is back, yet check_nrpe gives ($code): $line"
echo "   OK again ($code): $line"
# By hand, as root: the last check, one run now, and the census for a listen.
by_hand=$(in_booted plugcheck-cli) || fail "plugcheck-cli by hand exited $?: $by_hand"
[[ $by_hand =~ ^Plug" "$from_watch$ ]] || fail "plugcheck-cli by hand printed: $by_hand"
fresh=$(in_booted plugcheck-cli --fresh --json) || fail "plugcheck-cli --fresh --json exited $?: $fresh"
[[ $fresh == *'"status":"plug"'*'"answered_by":"watch"'* ]] || fail "plugcheck-cli --fresh --json printed: $fresh"
census=$(in_booted plugcheck-cli --listen 1) || fail "plugcheck-cli --listen 1 exited $?: $census"
[[ $census == "eth0 198.51.100.0/24: hears"*"(from the watch, "* ]] || fail "plugcheck-cli --listen 1 printed: $census"
echo "   by hand: $by_hand; --listen: $census"
[ "$(property MainPID)" = "$pid" ] || fail "the watch restarted while it answered"

echo "-- a reinstall restarts the running watch"
in_booted dpkg -i /root/plugcheck-cli.deb >"$work/dpkg.log" 2>&1 || fail "dpkg -i again: $(cat "$work/dpkg.log")"
new_pid=$(property MainPID)
[ "$(property ActiveState)" = active ] && [ "$new_pid" != 0 ] && [ "$new_pid" != "$pid" ] ||
  fail "after the reinstall the watch is $(property ActiveState) with MainPID $new_pid (was $pid)"
echo "   MainPID $pid -> $new_pid"
wait_for 30 sample_is "plugcheck_link_up{$link}" 1 || fail "the restarted watch serves no plugcheck_link_up 1"

echo "-- links chosen in /etc/default/plugcheck-watch: -I eth0"
# The lab's link of host a, and its series' labels as node_exporter serves them (sorted).
# As the file's own example has it, quotes and all.
in_booted sh -c "echo 'PLUGCHECK_WATCH_ARGS=\"-I eth0\"' >>/etc/default/plugcheck-watch" ||
  fail "could not write /etc/default/plugcheck-watch"
in_booted systemctl restart "$unit" || fail "systemctl restart failed"
wait_for 30 sample_is "plugcheck_link_up{$link}" 1 ||
  fail "with -I eth0 no plugcheck_link_up{$link} 1 (the watch runs: $(cmdline)):"$'\n'"$(scrape | grep '^plugcheck_link_up' || true)"
echo "   scraped: plugcheck_link_up{$link} 1"
eth0_pid=$(property MainPID)
in_booted dpkg -i /root/plugcheck-cli.deb >"$work/dpkg.log" 2>&1 || fail "dpkg -i again: $(cat "$work/dpkg.log")"
in_booted grep -qx 'PLUGCHECK_WATCH_ARGS="-I eth0"' /etc/default/plugcheck-watch ||
  fail "the reinstall did not keep the admin's /etc/default/plugcheck-watch: $(cat "$work/dpkg.log")"
[ "$(property MainPID)" != "$eth0_pid" ] || fail "the reinstall did not restart the watch"
wait_for 30 sample_is "plugcheck_link_up{$link}" 1 ||
  fail "after the reinstall no plugcheck_link_up{$link} 1 (the watch runs: $(cmdline))"
echo "   kept by a reinstall; the watch runs: $(cmdline)"

echo "-- one file for a fleet: a name this host lacks and a pattern that matches nothing here"
in_booted sed -i 's/^PLUGCHECK_WATCH_ARGS=.*/PLUGCHECK_WATCH_ARGS="-I eth0 -I eth9 -I en*"/' /etc/default/plugcheck-watch
in_booted systemctl restart "$unit" || fail "systemctl restart failed"
absent='interface="eth9",network=""'
wait_for 30 sample_is "plugcheck_link_up{$absent}" 0 ||
  fail "no plugcheck_link_up{$absent} 0 (the watch runs: $(cmdline)):"$'\n'"$(scrape | grep '^plugcheck_link_up' || true)"
sample_is "plugcheck_link_up{$link}" 1 || fail "beside the absent eth9, eth0's plugcheck_link_up is not 1"
[ "$(property ActiveState)" = active ] && [ "$(property NRestarts)" = 0 ] ||
  fail "a name this host lacks stopped the watch: $(property ActiveState), NRestarts $(property NRestarts)"
echo "   scraped: eth0 1, eth9 0; the watch runs: $(cmdline)"

echo "-- a start that fails: systemctl status says why while it restarts"
in_booted sed -i 's/^PLUGCHECK_WATCH_ARGS=.*/PLUGCHECK_WATCH_ARGS="-I eth0 -A"/' /etc/default/plugcheck-watch
in_booted systemctl restart "$unit" >/dev/null 2>&1 || true
restarted_past() { [ "$(property NRestarts)" -gt "$1" ]; }
# While the unit waits RestartSec to start again, systemctl status shows no journal lines (only
# those since the unit last left the inactive state, which it did on entering that wait), so
# the watch makes its reason the unit's Status (NotifyAccess=main), which stays until the next start.
waiting_to_restart() { [ "$(property SubState)" = auto-restart ]; }
says_why() { # says_why MOMENT
  wait_for 30 waiting_to_restart || fail "$1, the unit is $(property SubState), not waiting to restart"
  in_booted systemctl status --no-pager "$unit" >"$work/status.txt" 2>&1 || true
  grep -q "^ *Status: \"plugcheck-cli: --interface and --all-interfaces: " "$work/status.txt" ||
    fail "$1, systemctl status does not say why:"$'\n'"$(cat "$work/status.txt")"
  echo "   $1: $(grep -o 'Active: [a-z]* ([a-z-]*)' "$work/status.txt"), and the Status says why"
}
wait_for 30 restarted_past 0 || fail "the refused arguments were not restarted: NRestarts $(property NRestarts)"
says_why "between two starts"
n=$(property NRestarts)
wait_for 30 restarted_past "$n" || fail "no restart after NRestarts $n"
says_why "after another restart"
sed 's/^/   | /' "$work/status.txt"
in_booted systemctl stop "$unit" || true
# The unit as shipped again from its next start.
in_booted sed -i '/^PLUGCHECK_WATCH_ARGS=/d' /etc/default/plugcheck-watch
in_booted systemctl start "$unit" || fail "the unit as shipped does not start again"

echo "-- stop: the file goes"
in_booted systemctl stop "$unit" || fail "systemctl stop failed"
[ "$(property Result)" = success ] || fail "the watch ended with $(property Result)"
! in_booted test -e "$textfile" || fail "$textfile is still there after the stop"
metrics=$(scrape) || fail "node_exporter does not answer"
! grep -q '^plugcheck_' <<<"$metrics" || fail "node_exporter still serves plugcheck metrics"
in_booted dpkg -i /root/plugcheck-cli.deb >"$work/dpkg.log" 2>&1 || fail "dpkg -i again: $(cat "$work/dpkg.log")"
[ "$(property ActiveState)" = inactive ] || fail "a reinstall started the stopped watch"

echo "-- without the textfile folder: failed once, no restarts"
in_booted mv "$textfile_dir" "$textfile_dir.away"
in_booted systemctl start "$unit" >/dev/null 2>&1 && fail "the watch started without $textfile_dir"
restart_sec=$(( $(property RestartUSec | sed -n 's/^\([0-9]*\)s$/\1/p') + 0 ))
[ "$restart_sec" -gt 0 ] || fail "RestartUSec is $(property RestartUSec)"
# Past the unit's RestartSec, a restart would have come.
sleep $((restart_sec + 2))
got=$(in_booted systemctl show -p ActiveState,SubState,Result,ExecMainStatus,NRestarts "$unit" | sort | paste -sd' ')
[ "$got" = "ActiveState=failed ExecMainStatus=226 NRestarts=0 Result=exit-code SubState=failed" ] ||
  fail "without its folder the unit is: $got"
failed=$(in_booted systemctl --failed --plain --no-legend | awk '{ print $1 }')
[ "$failed" = "$unit" ] || fail "systemctl --failed lists '$failed'"
echo "   $got; systemctl --failed lists it"
in_booted mv "$textfile_dir.away" "$textfile_dir"
in_booted systemctl start "$unit" || fail "with the folder back the watch does not start"
wait_for 30 sample_is "plugcheck_link_up{$link}" 1 || fail "with the folder back node_exporter serves no plugcheck_link_up 1"

echo "-- purge"
in_booted systemctl stop "$unit"
# What a watch killed in mid-write would leave, beside a file of someone else's.
in_booted setpriv --reuid=plugcheck --regid=plugcheck --clear-groups \
  touch "$textfile" "$textfile_dir/plugcheck.prom.tmp" "$textfile_dir/.plugcheck.prom.Ab12Cd"
in_booted touch "$textfile_dir/other.prom"
in_booted dpkg --purge plugcheck-cli >"$work/dpkg.log" 2>&1 || fail "dpkg --purge: $(cat "$work/dpkg.log")"
acl=$(in_booted getfacl --omit-header --absolute-names --skip-base "$textfile_dir")
[ -z "$acl" ] || fail "after the purge $textfile_dir still has the ACL"$'\n'"$acl"
! in_booted test -k "$textfile_dir" || fail "after the purge $textfile_dir is still sticky, as it was not before"
! in_booted test -e /var/lib/plugcheck || fail "after the purge /var/lib/plugcheck is still there"
left=$(in_booted ls -A "$textfile_dir")
[ "$left" = other.prom ] || fail "after the purge $textfile_dir holds: $left"
[ "$(property LoadState)" = not-found ] || fail "after the purge the unit is $(property LoadState)"
! in_booted test -L "/etc/systemd/system/multi-user.target.wants/$unit" ||
  fail "after the purge the unit is still enabled"
echo "   no ACL entry, no sticky bit, only other.prom left, the unit gone and not enabled"

echo "systemd_boot_test: ok"
