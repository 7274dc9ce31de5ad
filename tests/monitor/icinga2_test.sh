#!/usr/bin/env bash
# The Icinga 2 examples as an admin lays them out on a master: the command in the global zone
# that the agents share, the service apply rule in the master's zone. Icinga 2 itself validates
# the configuration (icinga2 daemon -C) and must make the service for the host that asks for it
# and for no other.
# Usage: icinga2_test.sh
set -euo pipefail
examples=$(cd "$(dirname "$0")/../../packaging/examples" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL (icinga2_test): $*" >&2; [ -f "$work/validate.log" ] && cat "$work/validate.log" >&2; exit 1; }

mkdir -p "$work/zones.d/global-templates" "$work/zones.d/master" "$work/cache"
cp "$examples/icinga2-plugcheck-command.conf" "$work/zones.d/global-templates/plugcheck.conf"
cp "$examples/icinga2-plugcheck-service.conf" "$work/zones.d/master/plugcheck.conf"
cat >"$work/zones.d/master/hosts.conf" <<'CONF'
object CheckCommand "alive" { command = [ "/bin/true" ] }
object Host "web1" { check_command = "alive"; vars.agent_endpoint = name; vars.plugcheck = true; vars.plugcheck_interfaces = [ "eth0", "eth1" ] }
object Host "web2" { check_command = "alive"; vars.agent_endpoint = name }
object Host "web3" { check_command = "alive"; vars.plugcheck = true }
CONF
cat >"$work/icinga2.conf" <<CONF
const PluginDir = "/usr/lib/nagios/plugins"
const NodeName = "master"
const ZoneName = "master"
object Endpoint "master" {}
object Zone "master" { endpoints = [ "master" ] }
object Endpoint "web1" {}
object Zone "web1" { endpoints = [ "web1" ]; parent = "master" }
object Endpoint "web2" {}
object Zone "web2" { endpoints = [ "web2" ]; parent = "master" }
object Zone "global-templates" { global = true }
include_zones "plugcheck", "$work/zones.d"
CONF
# As root, icinga2 runs as its own user (Debian's: nagios), which must write the cache.
if [ "$(id -u)" -eq 0 ]; then
  chmod 755 "$work"
  chown nagios "$work/cache"
fi

icinga2 daemon -C -c "$work/icinga2.conf" -DCacheDir="$work/cache" >"$work/validate.log" 2>&1 ||
  fail "Icinga 2 rejects the examples"
icinga2 object list -DCacheDir="$work/cache" --type Service >"$work/objects.log" 2>&1 || fail "icinga2 object list failed"
services=$(sed -n 's/^Object .\(.*\). of type .Service.:$/\1/p' "$work/objects.log")
[ "$services" = "web1!plugcheck" ] || fail "the services made are '$services', not web1!plugcheck only"
grep -q 'command_endpoint = "web1"' "$work/objects.log" || fail "the service does not run on web1's agent: $(cat "$work/objects.log")"
echo "icinga2_test: ok ($services)"
