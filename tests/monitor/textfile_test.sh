#!/usr/bin/env bash
# The watch's metrics through node_exporter, as a Prometheus admin sets it up on Debian 12 with
# prometheus-node-exporter: the package's sysusers.d file makes the watch's user (as its postinst
# does), the unit's ExecStartPre gives that user write access to node_exporter's textfile folder,
# which stays root's, and the unit's ExecStart, with the arguments of its environment file put in
# as systemd does, runs as that user without privileges (checking every 2 seconds instead of 30).
# node_exporter runs as its own user with only the textfile collector on lab host a's loopback
# and is scraped over HTTP:
#   the environment file as the package ships it adds nothing: the route's link is watched;
#   plugcheck_link_up is 1; the cable is pulled; a later scrape shows 0;
#   promtool check metrics has nothing to say about the file, and the scrape has every metric
#   that the example alerting rules use;
#   when the watch is stopped its file goes, and with it plugcheck_link_up;
#   with "-I eth0" in the environment file the watch reports that link, labelled with its
#   interface and network, and no other.
# Usage (as root): textfile_test.sh BUILD_DIR
set -euo pipefail
. "$(dirname "$0")/installed_view.sh"
enter_installed_view "${1:?usage: textfile_test.sh BUILD_DIR}" "$0" "$@"

unit=/usr/lib/systemd/system/plugcheck-watch.service
textfile=$textfile_dir/plugcheck.prom
[ -f "$unit" ] || fail "no $unit"

# A key of the unit's [Service] section; one value, as the unit has it.
unit_value() { sed -n "s/^$1=//p" "$unit"; }
user=$(unit_value User)
[ "$user" = plugcheck ] || fail "the unit runs as '$user'"
start_pre=$(unit_value ExecStartPre)
env_file=$(unit_value EnvironmentFile)
# "-": a missing file is no error.
[[ $env_file == -/etc/default/* ]] || fail "EnvironmentFile is not an optional file in /etc/default: $env_file"
env_file=${env_file#-}
[ -f "$env_file" ] || fail "the package does not install the unit's $env_file"

# The last value that the environment file gives the variable $1, without quotes around it;
# empty when it gives none.
env_file_value() {
  sed -n "s/^[[:space:]]*$1=//p" "$env_file" | tail -1 | sed -e 's/^"\(.*\)"$/\1/' -e "s/^'\(.*\)'\$/\1/"
}
# The unit's ExecStart as systemd runs it, with the environment file as it is now: "$NAME" as a
# word of its own becomes the words of NAME's value, split at spaces, none when it has no value.
# The unit uses no other form of a variable.
unit_command() {
  local word words value
  command=()
  read -ra words <<<"$(unit_value ExecStart)"
  for word in "${words[@]}"; do
    if [[ $word =~ ^\$([A-Za-z_][A-Za-z0-9_]*)$ ]]; then
      read -ra value <<<"$(env_file_value "${BASH_REMATCH[1]}")"
      command+=("${value[@]}")
    else
      [[ $word != *'$'* ]] || fail "ExecStart has '$word', which this test does not expand"
      command+=("$word")
    fi
  done
}
unit_command
start="${command[*]}"
# "+": with privileges; "-": its failure is let pass (the unit says why).
[[ $start_pre == -+/* ]] || fail "ExecStartPre is not '-+': $start_pre"
[[ $start == *" --watch 30 "* ]] || fail "ExecStart does not watch every 30 seconds: $start"
# Nothing after the file: the shipped environment file chooses no links.
[[ $start == *" --textfile $textfile" ]] || fail "ExecStart does not write $textfile, or has more: $start"

echo "-- the watch's user and its write access"
systemd-sysusers plugcheck-cli.conf
getent passwd "$user" >/dev/null || fail "systemd-sysusers made no user $user"
# As the unit runs it: its user, no new privileges, no capabilities at all, UMask 0022.
as_user() {
  setpriv --reuid="$user" --regid="$user" --clear-groups --no-new-privs --bounding-set=-all \
    --inh-caps=-all bash -c 'umask 0022; exec "$@"' - "$@"
}
if as_user touch "$textfile_dir/before-acl" 2>/dev/null; then
  fail "$user could write into $textfile_dir before the unit gave it access"
fi
read -ra pre <<<"${start_pre#-+}"
"${pre[@]}" || fail "ExecStartPre failed: ${pre[*]}"
# Still root's, with one entry more in its ACL.
acl=$(getfacl --omit-header --absolute-names "$textfile_dir")
want=$(printf '%s\n' user::rwx "user:$user:rwx" group::r-x mask::rwx other::r-x)
[ "$(stat -c %U:%G "$textfile_dir")" = root:root ] && [ "$acl" = "$want" ] ||
  fail "$textfile_dir is now $(stat -c %U:%G "$textfile_dir") with the ACL"$'\n'"$acl"
as_user bash -c "echo probe >'$textfile_dir/probe.tmp' && mv '$textfile_dir/probe.tmp' '$textfile_dir/probe' &&
  rm '$textfile_dir/probe'" || fail "$user cannot add, replace and remove files in $textfile_dir"

echo "-- node_exporter with the textfile collector only, as its own user"
start_in_host "$work/node-exporter.log" a setpriv --reuid=prometheus --regid=prometheus --clear-groups \
  prometheus-node-exporter --web.listen-address=127.0.0.1:9100 --collector.disable-defaults --collector.textfile
scrape() { in_host a curl -fsS --max-time 5 http://127.0.0.1:9100/metrics; }
wait_for 20 scrape || fail "node_exporter never answered on 127.0.0.1:9100"
# The value of one sample in a scrape; empty when the scrape has none.
# The series of host a's link, eth0, the one the route names and the one -I names below.
link='interface="eth0",network="198.51.100.0/24"'
sample() { scrape | awk -v name="$1" '$1 == name { print $2 }'; }
sample_is() { [ "$(sample "$1")" = "$2" ]; }

# Runs the unit's command ($start) in host a as the unit would (its user, no privileges, its
# umask), every 2 seconds instead of 30, logging to $1; sets watch_pid.
start_watch() {
  local watch
  read -ra watch <<<"${start/ --watch 30 / --watch 2 }"
  start_in_host "$1" a setpriv --reuid="$user" --regid="$user" --clear-groups --no-new-privs \
    --bounding-set=-all --inh-caps=-all bash -c 'umask 0022; exec "$@"' - "${watch[@]}"
  watch_pid=$started
}

echo "-- the watch, every 2 seconds"
start_watch "$work/watch.log"
wait_for 20 sample_is "plugcheck_link_up{$link}" 1 ||
  fail "no plugcheck_link_up 1 in the scrape: $(scrape | grep -E '^(plugcheck|node_textfile)' || true)"
echo "   scraped: plugcheck_link_up 1"
sample_is node_textfile_scrape_error 0 || fail "node_exporter could not read the textfile"
[ "$(stat -c %U "$textfile")" = "$user" ] || fail "$textfile belongs to $(stat -c %U "$textfile")"
cp "$textfile" "$work/plugcheck.prom"
# Every metric that the example alerting rules use is in the scrape.
rules=/usr/share/doc/plugcheck-cli/examples/prometheus-plugcheck-rules.yml
scrape >"$work/scrape.txt"
# A host lost and a host of another network heard have a series only while so: node_exporter
# drops the family without samples, and the file declares it.
for metric in $(grep -v '^ *#' "$rules" | grep -o 'plugcheck_[a-z_]*' | sort -u); do
  case $metric in
    plugcheck_lost_peer | plugcheck_stranger)
      grep -q "^# TYPE $metric gauge$" "$work/plugcheck.prom" ||
        fail "the alerting rules use $metric, which the watch's file does not declare" ;;
    *) grep -q "^$metric[ {]" "$work/scrape.txt" || fail "the alerting rules use $metric, which the scrape does not have" ;;
  esac
done
promtool check metrics <"$work/plugcheck.prom" >"$work/promtool.log" 2>&1 ||
  fail "promtool check metrics failed: $(cat "$work/promtool.log")"
[ ! -s "$work/promtool.log" ] || fail "promtool check metrics has something to say: $(cat "$work/promtool.log")"
stray=$(find "$textfile_dir" -name '*.prom' ! -name plugcheck.prom -print)
[ -z "$stray" ] || fail "other .prom files in the textfile folder, which node_exporter would read: $stray"

echo "-- the cable is pulled"
"$monitor_top/scripts/lab" unplug "$lab" a
wait_for 20 sample_is "plugcheck_link_up{$link}" 0 ||
  fail "plugcheck_link_up never went to 0: $(scrape | grep -E '^plugcheck_(link|status)' || true)"
echo "   scraped: plugcheck_link_up 0"
# The whole scrape first: grep -q would stop reading at its match, and curl, cut off, fail.
statuses=$(scrape | grep '^plugcheck_status')
grep -qx "plugcheck_status{$link,status=\"not_sent\"} 1" <<<"$statuses" || fail "the status is not not_sent: $statuses"

echo "-- the watch is stopped"
kill -TERM "$watch_pid"
code=0
wait "$watch_pid" || code=$?
[ "$code" = 0 ] || fail "the watch ended with $code on SIGTERM"
[ ! -e "$textfile" ] || fail "the watch left $textfile behind"
[ -z "$(sample "plugcheck_link_up{$link}")" ] || fail "plugcheck_link_up still in the scrape after the watch ended"
sample_is node_textfile_scrape_error 0 || fail "node_exporter reports a textfile error after the watch ended"

echo "-- the admin's arguments in $env_file: -I eth0"
"$monitor_top/scripts/lab" plug "$lab" a
# The lab's link of host a, and its series' labels as node_exporter serves them (sorted).
echo 'PLUGCHECK_WATCH_ARGS="-I eth0"' >>"$env_file"
unit_command
[[ "${command[*]}" == *" --textfile $textfile -I eth0" ]] || fail "the unit's command with -I eth0: ${command[*]}"
start="${command[*]}"
start_watch "$work/watch-eth0.log"
wait_for 20 sample_is "plugcheck_link_up{$link}" 1 ||
  fail "no plugcheck_link_up{$link} 1 in the scrape: $(scrape | grep -E '^(plugcheck|node_textfile)' || true)"
echo "   scraped: plugcheck_link_up{$link} 1"
scrape >"$work/scrape-eth0.txt"
series=$(grep -E '^plugcheck_(link_up|census_full)[{ ]' "$work/scrape-eth0.txt" | cut -d' ' -f1 | sort)
[ "$series" = "plugcheck_census_full{$link}"$'\n'"plugcheck_link_up{$link}" ] ||
  fail "the watch of eth0 alone reports"$'\n'"$series"
kill -TERM "$watch_pid"
code=0
wait "$watch_pid" || code=$?
[ "$code" = 0 ] || fail "the watch of eth0 ended with $code on SIGTERM"

echo "$test_name: ok"
