#!/usr/bin/env bash
# A Debian 12 tree to boot under systemd-nspawn: debootstrap's minimal base with systemd,
# node_exporter and what plugcheck-cli's package needs, from the mirror this machine's apt takes
# bookworm from. Made once per machine and package list, and kept in $PLUGCHECK_TREE_CACHE
# (default /var/cache/plugcheck-systemd-tree) under a name made from that list, so a changed
# list makes a new tree and the old one goes. Prints the tree's path. Users must not write into
# it: mount an overlay over it. Needs root, debootstrap and network access to the mirror.
#   tests/packaging/debian_tree.sh
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
cache=${PLUGCHECK_TREE_CACHE:-/var/cache/plugcheck-systemd-tree}
suite=bookworm
variant=minbase
# The booted system (systemd, dbus, journald), the exporter that serves the metrics file, curl to
# scrape it, and the Depends of plugcheck-cli's package (acl for the unit's setfacl, the C and
# C++ runtimes); init-system-helpers brings deb-systemd-invoke, which the maintainer scripts use;
# NRPE and check_nrpe ask the plugin on a host whose watch runs.
packages=(systemd dbus acl curl prometheus-node-exporter init-system-helpers libstdc++6 libgcc-s1
  nagios-nrpe-server nagios-nrpe-plugin)

arch=$(dpkg --print-architecture)
key=$(printf '%s\n' "$suite" "$arch" "$variant" "${packages[@]}" | sha256sum | cut -c1-16)
tree=$cache/$suite-$arch-$key

mkdir -p "$cache"
exec 9>"$cache/.lock"
flock -w 1800 9 || { echo "debian_tree: $cache is locked for half an hour" >&2; exit 1; }

if [ ! -e "$tree/.complete" ]; then
  command -v debootstrap >/dev/null || { echo "debian_tree: no debootstrap (scripts/deps.sh)" >&2; exit 1; }
  mirror=$("$top/scripts/debian-mirror" "$suite")
  # debootstrap fetches with a client of its own: it gets apt's proxy, where apt has one.
  if [ -z "${http_proxy:-}" ]; then
    apt_proxy=
    eval "$(apt-config shell apt_proxy Acquire::http::Proxy)"
    [ -z "$apt_proxy" ] || [ "$apt_proxy" = DIRECT ] || export http_proxy=$apt_proxy
  fi
  # Trees of other package lists, and a making that was cut off.
  find "$cache" -mindepth 1 -maxdepth 1 -type d -exec rm -rf {} +
  building=$cache/.making
  mkdir -p "$building"
  echo "debian_tree: debootstrap $suite from $mirror into $tree" >&2
  if ! timeout 1800 debootstrap --variant="$variant" --include="$(IFS=,; echo "${packages[*]}")" \
      "$suite" "$building" "$mirror" >"$cache/debootstrap.log" 2>&1; then
    tail -30 "$cache/debootstrap.log" >&2
    rm -rf "$building"
    echo "debian_tree: debootstrap failed (the whole log: $cache/debootstrap.log)" >&2
    exit 1
  fi
  rm -rf "$building"/var/cache/apt/archives/*.deb "$building"/var/lib/apt/lists/*_Packages
  touch "$building/.complete"
  mv "$building" "$tree"
fi
echo "$tree"
