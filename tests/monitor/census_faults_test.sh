#!/usr/bin/env bash
# The faults of a switched network as a fleet's admin meets them, each seen through a real
# Prometheus server that evaluates the shipped alerting rules over one real node_exporter per
# host. The lab's switch (host "sw") has two segments, each a set of bridges (these kernels have
# no 802.1Q: a VLAN is a bridge):
#   A, 198.18.12.0/24: brA1 (a, b, g), brA2 (c, d, e) and brA3 (f, h), brA2 and brA3 joined to
#      brA1 by a link of their own (t12, t13), as switches by their inter-switch links;
#   B, 198.18.13.0/24: brB (p, q, r).
# Every host but r has a management link (192.0.2.0/24, a bridge in host "prom") that carries
# its scrape and is not watched; r is a server with one network card, scraped over its census
# link (prom has a port on brB). Each host watches eth0 every 2 seconds with short census
# memories and stale limit, and Prometheus scrapes and evaluates every 2 seconds, with the rules'
# `for:` scaled down and nothing else changed (checked). The scrape job is not called "node".
# Once every host hears its whole segment, with no alert even pending, each fault is made, its
# alert awaited, checked to name the host or the segment at fault with nothing else firing or
# pending, then the fault is undone and everything checked to resolve:
#   wrong VLAN, populated: c's port moves to brB          -> the wrong-segment alert for c;
#   one-way: the switch drops all that enters from a's port (a holds A's lowest address)
#                                                          -> the unheard alert for a;
#   one-way: the switch drops only the broadcasts from d's port
#                                                          -> the unheard alert for d;
#   a split: t12 goes down (a, b, g, f, h | c, d, e)       -> the split alert for segment A;
#   an island of two: t13 goes down (f, h | the rest)      -> the split alert for segment A;
#   the one-card server's port leaves its bridge           -> the lost-host alert for r, which
#                                                             says that its segment lost it too;
#   r's node_exporter stops (its segment still hears r)    -> no alert of these rules;
#   r is shut down: its watch stops cleanly, then its link -> no alert;
#   a clean stop of g's watch (SIGTERM)                    -> only what PlugcheckMissing says;
#   a hung watch on h (SIGSTOP)                            -> PlugcheckStale for h alone.
# A fault that fails is reported and undone, and the next one runs once the lab is healthy
# again; the test fails at the end with every fault that failed, naming the alerts seen.
# PLUGCHECK_LAB_FAULTS="wrong_vlan split ..." runs only those faults (by the names above).
# It runs the built plugcheck-cli and the rules file as the package ships it, from the source
# tree; of installed_view.sh it takes the helpers, not the installed view.
# Usage (as root): census_faults_test.sh BUILD_DIR
set -euo pipefail
. "$(dirname "$0")/installed_view.sh"
cli=${1:?usage: census_faults_test.sh BUILD_DIR}/cli/plugcheck-cli
rules=$monitor_top/packaging/examples/prometheus-plugcheck-rules.yml
[ "$(id -u)" = 0 ] || fail "needs root (it makes network namespaces)"
[ -x "$cli" ] || fail "no $cli"
begun=$SECONDS

lab=cf$$
work=$(mktemp -d)
declare -A watch_pid=() watch_log=() exporter_pid=()
cleanup() {
  local p
  # A stopped watch takes its SIGTERM only once it runs again.
  for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null || true; kill -CONT "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  pids=()
  "$monitor_top/scripts/lab" down "$lab" || true
  rm -rf "$work"
}
trap cleanup EXIT

segment_a=(a b c d e f g h)
segment_b=(p q r)
hosts=("${segment_a[@]}" "${segment_b[@]}")
declare -A address=() mgmt=() bridge=() host_of=()
n=0
for h in "${segment_a[@]}"; do n=$((n + 1)); address[$h]=198.18.12.$n; mgmt[$h]=192.0.2.$n; done
n=0
for h in "${segment_b[@]}"; do n=$((n + 1)); address[$h]=198.18.13.$n; mgmt[$h]=192.0.2.$((n + 10)); done
unset 'mgmt[r]' # the one-card server
for h in a b g; do bridge[$h]=brA1; done
for h in c d e; do bridge[$h]=brA2; done
for h in f h; do bridge[$h]=brA3; done
for h in p q r; do bridge[$h]=brB; done
target() { echo "${mgmt[$1]:-${address[$1]}}:9100"; }
for h in "${hosts[@]}"; do host_of[$(target "$h")]=$h; done

echo "-- the lab: a switch with segments A and B, $((${#hosts[@]})) hosts, Prometheus"
"$monitor_top/scripts/lab" up "$lab"
# The lab's own link between a and b goes; the switch takes its place.
"$monitor_top/scripts/lab" loopback-only "$lab" a
for h in c d e f g h p q r sw prom; do "$monitor_top/scripts/lab" host "$lab" "$h"; done

# Nothing of the program runs outside the hosts made above: each is a namespace of its own,
# neither this machine's nor the one this test runs in (scripts/lab exec checks the first too).
own_net=$(stat -L -c %i /proc/self/ns/net)
init_net=$(stat -L -c %i /proc/1/ns/net 2>/dev/null || echo "$own_net")
for h in "${hosts[@]}" sw prom; do
  ns_inode=$(stat -L -c %i "/run/netns/$lab-$h") || fail "no namespace for host $h"
  [ "$ns_inode" != "$own_net" ] && [ "$ns_inode" != "$init_net" ] ||
    fail "host $h is this machine's own network namespace; refusing to run anything there"
done
# Waits up to $1 seconds for the command after it to succeed, trying once a second: Prometheus
# learns nothing new between its 2-second scrapes. A watchdog, not a timing claim.
await() {
  local limit=$1; shift
  local deadline=$((SECONDS + limit))
  until "$@" >/dev/null 2>&1; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 1
  done
}

# Without spanning tree a port forwards as soon as it joins.
for br in brA1 brA2 brA3 brB; do
  ip -n "$lab-sw" link add "$br" type bridge stp_state 0 forward_delay 0
  ip -n "$lab-sw" link set "$br" up
done
for t in 2 3; do
  ip -n "$lab-sw" link add "t1${t}a" type veth peer name "t1${t}b"
  ip -n "$lab-sw" link set "t1${t}a" master brA1 up
  ip -n "$lab-sw" link set "t1${t}b" master "brA$t" up
done
ip -n "$lab-prom" link add brM type bridge stp_state 0 forward_delay 0
ip -n "$lab-prom" addr add 192.0.2.100/24 dev brM
ip -n "$lab-prom" link set brM up
# Prometheus's own port on segment B reaches the one-card server.
ip link add eth0 netns "$lab-prom" type veth peer name pprom netns "$lab-sw"
ip -n "$lab-prom" addr add 198.18.13.254/24 dev eth0
ip -n "$lab-prom" link set eth0 up
ip -n "$lab-sw" link set pprom master brB up
for h in "${hosts[@]}"; do
  ip link add eth0 netns "$lab-$h" type veth peer name "p$h" netns "$lab-sw"
  ip -n "$lab-$h" addr add "${address[$h]}/24" dev eth0
  ip -n "$lab-$h" link set eth0 up
  ip -n "$lab-sw" link set dev "p$h" master "${bridge[$h]}" up
  if [ -n "${mgmt[$h]:-}" ]; then
    ip link add mgmt0 netns "$lab-$h" type veth peer name "m$h" netns "$lab-prom"
    ip -n "$lab-$h" addr add "${mgmt[$h]}/24" dev mgmt0
    ip -n "$lab-$h" link set mgmt0 up
    ip -n "$lab-prom" link set dev "m$h" master brM up
  fi
done

echo "-- on each host: the watch of eth0, and node_exporter"
# The census's memory, its floor and the stale limit, shortened as the rules' for: are.
watch_options=(--watch 2 -I eth0 --format ndjson --census-floor 5 --census-memory 600 --stale-after 10)
# The logs of the eleven watches and node_exporters stay out of what fail shows.
mkdir "$work/logs"
starts=0
start_watch() {
  local h=$1
  [ -n "${address[$h]:-}" ] || fail "refusing to run the program outside the lab's hosts ($h)"
  starts=$((starts + 1))
  # stdout alone in the log: the census lines are read from it.
  watch_log[$h]=$work/logs/watch-$h.$starts.ndjson
  start_in_host "${watch_log[$h]}" "$h" bash -c 'exec "$@" 2>"$0"' "$work/watch-$h.$starts.log" \
    "$cli" "${watch_options[@]}" --textfile "$work/$h/plugcheck.prom"
  watch_pid[$h]=$started
}
for h in "${hosts[@]}"; do
  mkdir "$work/$h"
  start_in_host "$work/logs/node-exporter-$h.log" "$h" prometheus-node-exporter \
    --web.listen-address="$(target "$h")" --collector.disable-defaults --collector.textfile \
    --collector.textfile.directory="$work/$h"
  exporter_pid[$h]=$started
done
for h in "${hosts[@]}"; do start_watch "$h"; done

echo "-- Prometheus with the shipped rules, scraping and evaluating every 2 seconds"
# The rules wait minutes (`for:`) before they fire, for the unit's 30-second checks; these
# watches check every 2 seconds, so the copy waits 15 times less. Nothing else in it differs.
awk '/^ *for: [0-9]+m$/ { n = $2 + 0; sub(/for: .*/, "for: " n * 4 "s") } { print }' "$rules" >"$work/rules.yml"
diff <(grep -v '^ *for:' "$rules") <(grep -v '^ *for:' "$work/rules.yml") >/dev/null ||
  fail "the copy of the rules differs in more than for:"
unscaled=$(grep -E '^ *for:' "$work/rules.yml" | grep -vE 'for: [0-9]+s$' || true)
[ -z "$unscaled" ] || fail "a for: that the copy does not scale: $unscaled"
# How long a fault that must raise nothing is held: longer than the lost host's alert waits,
# and a census window more.
hold=$(($(sed -n '/alert: PlugcheckHostLost/,/for:/s/^ *for: \([0-9]*\)s$/\1/p' "$work/rules.yml") + 6))
[ "$hold" -gt 6 ] || fail "no for: of PlugcheckHostLost in the rules"
longest_for=$(grep -oE '^ *for: [0-9]+s$' "$work/rules.yml" | grep -oE '[0-9]+' | sort -n | tail -1)
{
  echo "global: {scrape_interval: 2s, scrape_timeout: 1s, evaluation_interval: 2s}"
  echo "rule_files: [$work/rules.yml]"
  echo "scrape_configs:"
  echo "  - job_name: fleet"
  echo "    static_configs:"
  echo "      - labels: {site: lab}"
  echo "        targets:"
  for h in "${hosts[@]}"; do echo "          - '$(target "$h")'"; done
} >"$work/prometheus.yml"
start_in_host "$work/prometheus.log" prom prometheus --config.file="$work/prometheus.yml" \
  --storage.tsdb.path="$work/tsdb" --web.listen-address=127.0.0.1:9090
api() {
  in_host prom curl -fsS --max-time 5 --get "http://127.0.0.1:9090/api/v1/$1" "${@:2}"
}
# An instant query's result as "HOST VALUE" lines, sorted, the host named by its target.
by_host() {
  api query --data-urlencode "query=$1" | jq -r '.data.result[] | "\(.metric.instance) \(.value[1])"' |
    while read -r instance value; do echo "${host_of[$instance]:-$instance} $value"; done | sort
}
# Each host's lost peers and strangers: "HOST lost_peer|stranger ADDRESS" lines, sorted.
census_lists() {
  api query --data-urlencode 'query=plugcheck_lost_peer or plugcheck_stranger' |
    jq -r '.data.result[].metric | [.__name__, .instance, .address] | @tsv' |
    while IFS=$'\t' read -r metric instance addr; do echo "${host_of[$instance]:-$instance} ${metric#plugcheck_} $addr"; done |
    sort
}
# The alerts of an ALERTS query, one a line, sorted: "NAME WHO" where WHO is the host that the
# alert's instance is, else its network; the state first with states.
alerts() {
  api query --data-urlencode "query=${1:-ALERTS}" |
    jq -r '.data.result[].metric | [.alertstate, .alertname, (.instance // "-"), (.network // "-")] | @tsv' |
    while IFS=$'\t' read -r state name instance network; do
      if [ "$instance" != - ]; then who=${host_of[$instance]:-$instance}; else who=$network; fi
      if [ -n "${2:-}" ]; then echo "$name $who"; else echo "$state $name $who"; fi
    done | sort -u
}
firing() { alerts 'ALERTS{alertstate="firing"}' names; }
# A rule evaluation that began after time $1 (seconds since the epoch) is done.
evaluated_after() {
  api rules | jq -e --argjson t "$1" '[.data.groups[] | .lastEvaluation | sub("\\.[0-9]+"; "") | fromdateiso8601 > $t] | all' >/dev/null
}

# Every host hears its whole segment, every target is up, and no alert is even pending.
expected_peers=$(
  for h in "${segment_a[@]}"; do echo "$h $((${#segment_a[@]} - 1))"; done
  for h in "${segment_b[@]}"; do echo "$h $((${#segment_b[@]} - 1))"; done
)
expected_up=$(for h in "${hosts[@]}"; do echo "$h 1"; done)
expected_none=$(for h in "${hosts[@]}"; do echo "$h 0"; done)
# Every other host of its segment is heard, of its own network, sends its census and hears
# this one; no host of its own network is lost, none of another is heard. (A host of another
# network heard during a fault, a wrong VLAN's, stays remembered and lost for the census
# memory; no rule reads that.)
healthy() {
  local m
  for m in plugcheck_peers plugcheck_peers_own_network plugcheck_heard_by plugcheck_census_senders; do
    [ "$(by_host "$m")" = "$(sort <<<"$expected_peers")" ] || return 1
  done
  [ "$(by_host plugcheck_peers_other_networks)" = "$(sort <<<"$expected_none")" ] &&
    [ "$(by_host 'plugcheck_census_full')" = "$(sort <<<"$expected_up")" ] &&
    [ "$(by_host up)" = "$(sort <<<"$expected_up")" ] &&
    [ -z "$(census_lists | grep -v ' lost_peer ' || true)" ] &&
    [ -z "$(own_lost)" ] &&
    [ -z "$(alerts)" ]
}
# The lost peers of each host's own network.
own_lost() {
  local h kind addr
  census_lists | while read -r h kind addr; do
    [ "$kind" = lost_peer ] && [ "${addr%.*}" = "${address[$h]%.*}" ] && echo "$h $kind $addr"
  done
  return 0
}
# One line per metric: each host's value.
health() {
  local m
  for m in up plugcheck_peers plugcheck_peers_own_network plugcheck_peers_other_networks \
    plugcheck_heard_by plugcheck_census_senders plugcheck_lost_peers; do
    echo "$m: $(by_host "$m" | tr ' \n' '= ')"
  done
  echo "lost peers and strangers: $(census_lists | tr '\n' ';')"
  echo "alerts: $(alerts | tr '\n' ';')"
}
await 60 healthy || fail "the lab never settled: $(health)"
echo "   settled after $((SECONDS - begun)) s: A's hosts hear and are heard by 7 each, B's by 2, every target is up, no alert"

# What the census says during a fault: the lost-peer and stranger lines added to those before
# it, and some hosts' values of a metric.
added_lists() { comm -13 <(echo "$lists_before") <(census_lists); }
lists_added_are() { [ "$(added_lists)" = "$(printf '%s\n' "$@" | sed '/^$/d' | sort)" ]; }
# loses "OBSERVERS" "HOSTS": the lines of each observer that lost each of the hosts.
loses() {
  local o h
  for o in $1; do for h in $2; do echo "$o lost_peer ${address[$h]}"; done; done
}
strangers() {
  local o h
  for o in $1; do for h in $2; do echo "$o stranger ${address[$h]}"; done; done
}
# values_are METRIC HOST=VALUE...: those hosts' values (the other hosts' are not asked).
values_are() {
  local metric=$1 got w; shift
  got=$(by_host "$metric")
  for w in "$@"; do grep -qx "${w%=*} ${w#*=}" <<<"$got" || return 1; done
}

# said HOST EVENT [ADDRESS]: HOST's watch said, since the fault was made, that the census
# event holds (about ADDRESS). A line the watch is still writing is passed over.
said() {
  jq -Rn --arg since "$(date -u -d "@$since" +%Y-%m-%dT%H:%M:%S)" --arg event "$2" --arg address "${3:-}" -e \
    'any(inputs | fromjson? ; .type == "census" and .time >= $since and .event == $event and .hearing
      and ($address == "" or .address == $address))' "${watch_log[$1]}" >/dev/null && return 0
  unsaid="$1 did not say $2 ${3:-}"
  return 1
}

failures=()
lists_before=""
kept_before=""
# fault NAME "ALERT WHO[;ALERT WHO...]" MAKE UNDO CENSUS: makes the fault, waits for exactly
# those alerts to fire with nothing else firing or pending, checks that the census shows the
# fault as CENSUS expects, undoes it and waits for every alert to resolve, then checks that
# nothing else fired in between.
fault() {
  local name=$1 expected=$2 make=$3 undo=$4 census=$5 problem="" fired
  if [ -n "${PLUGCHECK_LAB_FAULTS:-}" ] && ! grep -qw -- "$name" <<<"$PLUGCHECK_LAB_FAULTS"; then return 0; fi
  expected=$(tr ';' '\n' <<<"$expected" | sed '/^$/d' | sort)
  echo "-- $name: expecting ${expected:-no alert}"
  local made=$SECONDS since
  since=$(date +%s)
  lists_before=$(census_lists)
  $make
  # Each try of the census says anew what its watches did not say.
  census_try() { unsaid=""; "$census"; }
  fires() { [ "$(firing)" = "$expected" ]; }
  # Anything but the expected alerts, pending or firing.
  others() { alerts | grep -vxF -f <(sed 's/^/firing /' <<<"$expected") || true; }
  nothing_else() { [ -z "$(others)" ]; }
  if [ -z "$expected" ]; then
    # Nothing may fire: once the census shows the fault, it is held for longer than the
    # rules wait, and nothing may even be pending then.
    if await 30 census_try; then
      sleep "$hold"
      nothing_else || problem="these are firing or pending: $(others | tr '\n' ';')"
    else
      problem="the census does not show the fault: $(health | tr '\n' ' ') added: $(added_lists | tr '\n' ';') ${unsaid:-}"
    fi
  elif await 60 fires; then
    echo "   fired after $((SECONDS - made)) s"
    # What was pending when the alert fired and would fire too, were the fault to last.
    if ! await "$((longest_for + 6))" nothing_else; then
      problem="besides the expected, these are firing or pending: $(others | tr '\n' ';')"
    fi
    await 20 census_try ||
      problem+="${problem:+; }the census does not show the fault: $(health | tr '\n' ' ') added: $(added_lists | tr '\n' ';') ${unsaid:-}"
  else
    problem="after 60 s the alerts firing are [$(firing | tr '\n' ';')]; $(health | tr '\n' ' ')"
  fi
  $undo
  local undone=$SECONDS
  if await 60 healthy; then
    echo "   resolved $((SECONDS - undone)) s after the fault was undone"
    local kept
    kept=$(census_lists | tr '\n' ';')
    [ "$kept" = "$kept_before" ] || echo "   remembered as lost now: $kept"
    kept_before=$kept
  else
    problem+="${problem:+; }not healthy 60 s after it was undone: $(health | tr '\n' ' ')"
  fi
  await 10 evaluated_after "$(date +%s)" || problem+="; Prometheus stopped evaluating the rules"
  fired=$(alerts "max_over_time(ALERTS{alertstate=\"firing\"}[$(($(date +%s) - since + 2))s])" names)
  local extra
  extra=$(grep -vxF -f <(echo "$expected") <<<"$fired" || true)
  [ -z "$extra" ] || problem+="${problem:+; }fired while the fault lasted or resolved: ${extra//$'\n'/, }"
  if [ -n "$problem" ]; then
    echo "   FAILED: $problem"
    failures+=("$name: expected ${expected:-no alert}; $problem")
  fi
  await 60 healthy || fail "after $name, the lab never became healthy again: $(health)"
}

# The names the shipped rules give the alerts for each fault.
wrong_segment=PlugcheckWrongSegment
unheard=PlugcheckUnheard
split=PlugcheckSegmentSplit
host_lost=PlugcheckHostLost

nft_in_switch() { in_host sw nft -f - <<<"$1"; }
drop_from() {
  nft_in_switch "table bridge fault {
  chain forward {
    type filter hook forward priority 0; policy accept;
    iifname \"$1\" ${2:-} drop
  }
}"
}
undo_drop() { in_host sw nft delete table bridge fault; }

wrong_vlan_make() { ip -n "$lab-sw" link set pc master brB; }
wrong_vlan_undo() { ip -n "$lab-sw" link set pc master brA2; }
# c hears B's three hosts and none of its own network; B's hosts hear c as a stranger, c hears
# them as strangers; A's hosts and c lost each other.
wrong_vlan_census() {
  values_are plugcheck_peers_own_network c=0 p=2 q=2 r=2 a=6 &&
    values_are plugcheck_peers_other_networks c=3 p=1 q=1 r=1 a=0 &&
    lists_added_are "$(loses "a b d e f g h" c)" "$(loses c "a b d e f g h")" \
      "$(strangers "p q r" c)" "$(strangers c "p q r")" &&
    said c wrong_segment && said p stranger "${address[c]}" && said a lost "${address[c]}"
}
fault wrong_vlan "$wrong_segment c" wrong_vlan_make wrong_vlan_undo wrong_vlan_census

# a still hears all seven, nobody hears a.
oneway_make() { drop_from pa; }
oneway_census() {
  values_are plugcheck_heard_by a=0 && values_are plugcheck_peers a=7 b=6 h=6 &&
    lists_added_are "$(loses "b c d e f g h" a)" && said a unheard && said h lost "${address[a]}"
}
fault oneway "$unheard a" oneway_make undo_drop oneway_census

oneway_broadcast_make() { drop_from pd 'ether daddr ff:ff:ff:ff:ff:ff'; }
oneway_broadcast_census() {
  values_are plugcheck_heard_by d=0 && values_are plugcheck_peers d=7 a=6 e=6 &&
    lists_added_are "$(loses "a b c e f g h" d)" && said d unheard
}
fault oneway_broadcast "$unheard d" oneway_broadcast_make undo_drop oneway_broadcast_census

split_make() { ip -n "$lab-sw" link set t12a down; }
split_undo() { ip -n "$lab-sw" link set t12a up; }
split_census() {
  values_are plugcheck_peers a=4 b=4 f=4 g=4 h=4 c=2 d=2 e=2 &&
    lists_added_are "$(loses "a b f g h" "c d e")" "$(loses "c d e" "a b f g h")" &&
    said a lost "${address[c]}" && said c lost "${address[a]}"
}
fault split "$split 198.18.12.0/24" split_make split_undo split_census

island_make() { ip -n "$lab-sw" link set t13a down; }
island_undo() { ip -n "$lab-sw" link set t13a up; }
island_census() {
  values_are plugcheck_peers f=1 h=1 a=5 e=5 &&
    lists_added_are "$(loses "f h" "a b c d e g")" "$(loses "a b c d e g" "f h")" && said f lost "${address[a]}"
}
fault island "$split 198.18.12.0/24" island_make island_undo island_census

# r's scrape fails with its link; p and q lost it, and the alert says so.
one_card_make() { ip -n "$lab-sw" link set pr nomaster; }
one_card_undo() { ip -n "$lab-sw" link set pr master brB; }
one_card_census() {
  values_are up r=0 && values_are plugcheck_peers p=1 q=1 && lists_added_are "$(loses "p q" r)" &&
    said p lost "${address[r]}" &&
    api alerts | jq -e '.data.alerts[] | select(.labels.alertname == "PlugcheckHostLost" and .state == "firing")
      | .annotations.summary | contains("its segment lost it too")'
}
fault one_card "$host_lost r" one_card_make one_card_undo one_card_census

# r's node_exporter stops while r is fine: its segment still hears it, so only the scrape's
# own up == 0 says so (the target-down alert of the site's own rules), no plugcheck alert.
exporter_down_make() { kill -TERM "${exporter_pid[r]}"; wait "${exporter_pid[r]}" || true; }
exporter_down_undo() {
  start_in_host "$work/logs/node-exporter-r.2.log" r prometheus-node-exporter \
    --web.listen-address="$(target r)" --collector.disable-defaults --collector.textfile \
    --collector.textfile.directory="$work/r"
  exporter_pid[r]=$started
}
exporter_down_census() { values_are up r=0 && values_are plugcheck_peers p=2 q=2 && lists_added_are; }
fault exporter_down "" exporter_down_make exporter_down_undo exporter_down_census

# r is shut down: its watch stops cleanly, saying it leaves, then its link goes with the host.
# Its peers forgot it at once, so nothing pages, though its scrape fails.
shutdown_make() {
  kill -TERM "${watch_pid[r]}"
  wait "${watch_pid[r]}" || true
  ip -n "$lab-sw" link set pr nomaster
}
shutdown_undo() { ip -n "$lab-sw" link set pr master brB; start_watch r; }
shutdown_census() {
  values_are up r=0 && values_are plugcheck_peers p=1 q=1 && lists_added_are && ! said p lost "${address[r]}"
}
fault shutdown "" shutdown_make shutdown_undo shutdown_census

# A clean stop removes the watch's file: the rules name the host whose watch stopped
# (PlugcheckMissing, a warning) and nothing else. Its last census said it was leaving, so its
# peers forget it at once: none of them ever lists it as lost.
clean_stop_make() { kill -TERM "${watch_pid[g]}"; wait "${watch_pid[g]}" || true; }
clean_stop_undo() { start_watch g; }
clean_stop_census() {
  values_are plugcheck_peers a=6 h=6 && [ -z "$(by_host 'plugcheck_peers{instance="192.0.2.7:9100"}')" ] &&
    lists_added_are && ! said a lost "${address[g]}" &&
    [ -z "$(by_host "max_over_time(plugcheck_lost_peer{address=\"${address[g]}\"}[$(($(date +%s) - since + 2))s])")" ]
}
fault clean_stop "PlugcheckMissing g" clean_stop_make clean_stop_undo clean_stop_census

# A hung watch keeps its file: its peers lost it, yet only its staleness is told.
hung_make() { kill -STOP "${watch_pid[h]}"; }
hung_undo() { kill -CONT "${watch_pid[h]}"; }
hung_census() { values_are plugcheck_peers a=6 && lists_added_are "$(loses "a b c d e f g" h)" && said a lost "${address[h]}"; }
fault hung "PlugcheckStale h" hung_make hung_undo hung_census

# A metric that the rules use and nobody writes (renamed, say) would leave its rule silent.
# Asked at the end: a lost host's and a stranger's series exist only during a fault.
# (With only some faults run, those two may never have been.)
names=$(api label/__name__/values | jq -r '.data[]')
[ -z "${PLUGCHECK_LAB_FAULTS:-}" ] || names+=$'\nplugcheck_lost_peer\nplugcheck_stranger'
for metric in $(grep -v '^ *#' "$rules" | grep -o 'plugcheck_[a-z_]*' | sort -u); do
  grep -qx "$metric" <<<"$names" || fail "the alerting rules use $metric, which Prometheus never scraped"
done
echo "   ran for $((SECONDS - begun)) s"
if [ ${#failures[@]} -gt 0 ]; then
  printf '   %s\n' "${failures[@]}" >&2
  fail "${#failures[@]} fault(s) not told as they should be"
fi
echo "$test_name: ok"
