#!/usr/bin/env bash
# A dead switch port as a fleet's admin sees it: a real Prometheus server evaluates the shipped
# alerting rules over three real node_exporters. Lab hosts a, b and c share one switched segment
# (198.51.100.0/24, a bridge in the lab host "sw"), and each has a management link of its own
# (192.0.2.0/24, a bridge in the lab host "prom") that carries the scrape and is not checked.
# Each host watches its segment link every 2 seconds (so the census window is 6 seconds) and
# writes the metrics for its own node_exporter; Prometheus scrapes the three with a `site`
# label, every second.
#   Every metric name the rules use is in what Prometheus scraped.
#   c's switch port leaves the bridge (`nomaster`: c's carrier stays up and its own broadcast
#   still comes back): c's plugcheck_peers falls to 0 while its plugcheck_link_up stays 1, a and
#   b hear one host each; c's watch says that it hears no other host; PlugcheckIsolated fires
#   for c's eth0 alone.
#   The port goes back: c hears both again, says so, and the alert resolves.
#   So far: no PlugcheckSegmentSilent or PlugcheckLinkDown, not even pending, no
#   PlugcheckIsolated for a or b, and every plugcheck_link_up stayed 1.
#   The cable of c is pulled: PlugcheckLinkDown fires for it alone, and no segment alert.
# It runs the built plugcheck-cli and the rules file as the package ships it, from the source
# tree; of installed_view.sh it takes the helpers, not the installed view.
# Usage (as root): dead_port_test.sh BUILD_DIR
set -euo pipefail
. "$(dirname "$0")/installed_view.sh"
cli=${1:?usage: dead_port_test.sh BUILD_DIR}/cli/plugcheck-cli
rules=$monitor_top/packaging/examples/prometheus-plugcheck-rules.yml
[ "$(id -u)" = 0 ] || fail "needs root (it makes network namespaces)"
[ -x "$cli" ] || fail "no $cli"

lab=fleet$$
work=$(mktemp -d)
# shellcheck disable=SC2064 # both are known now
trap "stop_started; '$monitor_top/scripts/lab' down '$lab' || true; rm -rf '$work'" EXIT
"$monitor_top/scripts/lab" up "$lab"

echo "-- three hosts on a switch, each with a management link"
# The lab's own link between a and b goes; the switch takes its place.
"$monitor_top/scripts/lab" loopback-only "$lab" a
for h in c sw prom; do "$monitor_top/scripts/lab" host "$lab" "$h"; done
# Without spanning tree a port forwards as soon as it joins.
ip -n "$lab-sw" link add br0 type bridge stp_state 0 forward_delay 0
ip -n "$lab-prom" link add br0 type bridge stp_state 0 forward_delay 0
ip -n "$lab-prom" addr add 192.0.2.100/24 dev br0
ip -n "$lab-sw" link set br0 up
ip -n "$lab-prom" link set br0 up
declare -A number=([a]=1 [b]=2 [c]=3)
for h in a b c; do
  ip link add eth0 netns "$lab-$h" type veth peer name "p$h" netns "$lab-sw"
  ip link add mgmt0 netns "$lab-$h" type veth peer name "m$h" netns "$lab-prom"
  ip -n "$lab-$h" addr add "198.51.100.${number[$h]}/24" dev eth0
  ip -n "$lab-$h" addr add "192.0.2.${number[$h]}/24" dev mgmt0
  ip -n "$lab-$h" link set eth0 up
  ip -n "$lab-$h" link set mgmt0 up
  ip -n "$lab-sw" link set dev "p$h" master br0 up
  ip -n "$lab-prom" link set dev "m$h" master br0 up
done

echo "-- on each host: the watch of eth0 and node_exporter on mgmt0"
for h in a b c; do
  mkdir "$work/$h"
  start_in_host "$work/node-exporter-$h.log" "$h" prometheus-node-exporter \
    --web.listen-address="192.0.2.${number[$h]}:9100" --collector.disable-defaults --collector.textfile \
    --collector.textfile.directory="$work/$h"
  # stdout alone in watch-$h.log: the census lines are read from it.
  start_in_host "$work/watch-$h.log" "$h" bash -c 'exec "$@" 2>"$0"' "$work/watch-$h-stderr.log" \
    "$cli" --watch 2 -I eth0 --textfile "$work/$h/plugcheck.prom" --format ndjson
done

echo "-- Prometheus with the shipped rules, scraping every second"
# The rules wait minutes (`for:`) before they fire, for the unit's 30-second checks; this watch
# checks every 2 seconds, so the copy waits 15 times less. Nothing else in it differs.
awk '/^ *for: [0-9]+m$/ { n = $2 + 0; sub(/for: .*/, "for: " n * 4 "s") } { print }' "$rules" >"$work/rules.yml"
diff <(grep -v '^ *for:' "$rules") <(grep -v '^ *for:' "$work/rules.yml") >/dev/null ||
  fail "the copy of the rules differs in more than for:"
unscaled=$(grep -E '^ *for:' "$work/rules.yml" | grep -vE 'for: [0-9]+s$' || true)
[ -z "$unscaled" ] || fail "a for: that the copy does not scale: $unscaled"
cat >"$work/prometheus.yml" <<EOF
global: {scrape_interval: 1s, scrape_timeout: 1s, evaluation_interval: 1s}
rule_files: [$work/rules.yml]
scrape_configs:
  - job_name: node
    static_configs:
      - targets: ['192.0.2.1:9100', '192.0.2.2:9100', '192.0.2.3:9100']
        labels: {site: lab}
EOF
start_in_host "$work/prometheus.log" prom prometheus --config.file="$work/prometheus.yml" \
  --storage.tsdb.path="$work/tsdb" --web.listen-address=127.0.0.1:9090
api() {
  in_host prom curl -fsS --max-time 5 --get "http://127.0.0.1:9090/api/v1/$1" "${@:2}"
}
# An instant query's result, one series a line, sorted: its labels in order of name (without
# __name__) and its value.
series() {
  api query --data-urlencode "query=$1" |
    jq -r '.data.result[] | (.metric | del(.__name__) | to_entries | sort_by(.key) | map("\(.key)=\(.value)") | join(",")) + " " + .value[1]' |
    sort
}
series_are() { [ "$(series "$1")" = "$2" ]; }
# The expected series of a per-link metric: "a=V" for host a's eth0 with value V, one a line.
links() {
  local h
  for h in "$@"; do
    echo "instance=192.0.2.${number[${h%=*}]}:9100,interface=eth0,job=node,network=198.51.100.0/24,site=lab ${h#*=}"
  done
}
# What a host's watch said about its census.
# Its lines that it stopped or started hearing other hosts (the census's other lines say more:
# a lost host, say); and those that it lost a host ($2) or found it again.
census_lines() { grep '"type":"census"' "$work/watch-$1.log" | jq -c 'select((.event // "hearing") == "hearing")' || true; }
lost_lines() { grep '"type":"census"' "$work/watch-$1.log" | jq -c --arg a "$2" 'select(.event == "lost" and .address == $a)' || true; }

# Every host hears the other two, once each has watched for a whole census window.
settled() {
  series_are 'plugcheck_census_full' "$(links a=1 b=1 c=1)" && series_are 'plugcheck_peers' "$(links a=2 b=2 c=2)"
}
wait_for 40 settled ||
  fail "the three never settled on hearing each other: $(series plugcheck_peers) / $(series plugcheck_census_full)"
series_are 'plugcheck_link_up' "$(links a=1 b=1 c=1)" || fail "a link is not up: $(series plugcheck_link_up)"
echo "   each host hears 2 others"

# A metric that the rules use and nobody writes (renamed, say) would leave its rule silent. The
# series of a lost host and of a stranger exist only while there is one.
names=$(api label/__name__/values | jq -r '.data[]')
for metric in $(grep -v '^ *#' "$rules" | grep -o 'plugcheck_[a-z_]*' | grep -vx 'plugcheck_lost_peer\|plugcheck_stranger' | sort -u); do
  grep -qx "$metric" <<<"$names" || fail "the alerting rules use $metric, which Prometheus never scraped"
done

echo "-- c's switch port leaves the bridge"
ip -n "$lab-sw" link set dev pc nomaster
wait_for 30 series_are 'plugcheck_peers' "$(links a=1 b=1 c=0)" ||
  fail "the census did not become 1, 1, 0: $(series plugcheck_peers)"
series_are 'plugcheck_link_up' "$(links a=1 b=1 c=1)" || fail "the links' state changed: $(series plugcheck_link_up)"
echo "   peers 1, 1, 0; link_up 1, 1, 1"
heard_none() {
  census_lines c | jq -e 'select(.interface == "eth0" and .network == "198.51.100.0/24" and .peers == 0
    and .hearing == false and .census_window_s == 6)' >/dev/null
}
wait_for 10 heard_none || fail "c's watch never said that eth0 hears no other host: $(census_lines c)"
firing="alertname=PlugcheckIsolated,alertstate=firing,instance=192.0.2.3:9100,interface=eth0,job=node"
firing+=",network=198.51.100.0/24,severity=critical,site=lab 1"
wait_for 40 series_are 'ALERTS{alertstate="firing"}' "$firing" ||
  fail "not PlugcheckIsolated alone for c: $(series ALERTS)"
echo "   PlugcheckIsolated fires for c's eth0"

echo "-- the port goes back"
ip -n "$lab-sw" link set dev pc master br0
# The first check after the port came back may have heard one of the two yet.
heard_again() {
  census_lines c | jq -e 'select(.interface == "eth0" and .peers >= 1 and .hearing == true)' >/dev/null
}
wait_for 10 heard_again || fail "c's watch never said that eth0 hears others again: $(census_lines c)"
wait_for 20 series_are 'plugcheck_peers' "$(links a=2 b=2 c=2)" ||
  fail "the census did not come back to 2, 2, 2: $(series plugcheck_peers)"
wait_for 20 series_are 'ALERTS' "" || fail "alerts remain: $(series ALERTS)"
echo "   c hears 2 others again; no alert"

echo "-- so far"
for h in a b; do
  [ -z "$(census_lines $h)" ] || fail "$h, which heard a host all along, reported a census change: $(census_lines $h)"
done
[ "$(census_lines c | wc -l)" = 2 ] || fail "c reported more than stopping and starting to hear: $(census_lines c)"
# a and b lost c while its port was off the bridge, and found it again; c, which heard nobody,
# says nothing of the hosts it lost beyond that.
lost_and_back() { [ "$(lost_lines $1 198.51.100.3 | jq -c .hearing | tr '\n' ' ')" = "true false " ]; }
for h in a b; do
  wait_for 10 lost_and_back $h || fail "$h did not report c lost and back: $(lost_lines $h 198.51.100.3)"
done
[ -z "$(lost_lines c 198.51.100.1)$(lost_lines c 198.51.100.2)" ] ||
  fail "c, which heard nobody, reported hosts lost: $(lost_lines c 198.51.100.1) $(lost_lines c 198.51.100.2)"
never='max_over_time(ALERTS{alertname=~"PlugcheckSegmentSilent|PlugcheckLinkDown"}[10m])
  or max_over_time(ALERTS{alertname="PlugcheckIsolated", instance!="192.0.2.3:9100"}[10m])'
series_are "$never" "" || fail "alerts that should never have been: $(series "$never")"
series_are 'min_over_time(plugcheck_link_up[10m])' "$(links a=1 b=1 c=1)" ||
  fail "a link was down at some scrape: $(series 'min_over_time(plugcheck_link_up[10m])')"

echo "-- c's cable is pulled"
# The switch's end goes down: c loses its carrier, and its census falls to 0 too, which is
# PlugcheckLinkDown's alone.
ip -n "$lab-sw" link set dev pc down
pulled=$(($(date +%s) + 1)) # whole seconds, none before the cable went out
firing="alertname=PlugcheckLinkDown,alertstate=firing,instance=192.0.2.3:9100,interface=eth0,job=node"
firing+=",network=198.51.100.0/24,severity=critical,site=lab 1"
wait_for 30 series_are 'ALERTS{alertstate="firing"}' "$firing" ||
  fail "not PlugcheckLinkDown alone for c: $(series ALERTS)"
wait_for 20 series_are 'plugcheck_peers' "$(links a=1 b=1 c=0)" ||
  fail "the census did not become 1, 1, 0: $(series plugcheck_peers)"
# A rule whose expression matched even once since the cable went out has an ALERTS series
# (pending first); the rules are evaluated once more over what was scraped by now.
evaluated_after() {
  api rules | jq -e --argjson t "$1" '.data.groups[] | select(.name == "plugcheck")
    | .lastEvaluation | sub("\\.[0-9]+"; "") | fromdateiso8601 > $t' >/dev/null
}
wait_for 10 evaluated_after "$(date +%s)" || fail "Prometheus stopped evaluating the rules"
segment="max_over_time(ALERTS{alertname=~\"PlugcheckIsolated|PlugcheckSegmentSilent\"}[$(($(date +%s) - pulled))s])"
series_are "$segment" "" || fail "a pulled cable raised a segment alert: $(series "$segment")"
echo "   PlugcheckLinkDown fires for c's eth0, and no segment alert"

echo "$test_name: ok"
