# shellcheck shell=bash
# Sourced by tests that need a real systemd. Boots a Debian tree (debian_tree.sh makes one) with
# systemd-nspawn inside a lab host, so that the booted system has that host's network and never
# this machine's, and runs commands in it. The tree itself is not written to: the system boots
# from an overlay whose writes go to a folder of the test's. Needs root, systemd-nspawn and a
# private mount namespace (unshare --mount), which takes the overlay away when the test ends.
#   booted_tree_prepare TREE DIR    overlay TREE at DIR/root ($booted_root): write files there
#                                   before booting
#   booted_tree_boot LAB HOST       boot it in the lab host LAB-HOST; returns once it is running
#   in_booted CMD...                run CMD inside it (as root, a clean environment, a watchdog
#                                   of $booted_limit seconds, 60 by default)
#   booted_tree_down                power it off (killed if it does not go within a minute)
# The console goes to DIR/console.log.

booted_nspawn=
booted_leader=
booted_limit=60

booted_tree_prepare() {
  booted_dir=$2
  booted_root=$booted_dir/root
  mkdir -p "$booted_dir/upper" "$booted_dir/work" "$booted_root"
  mount -t overlay overlay -o "lowerdir=$1,upperdir=$booted_dir/upper,workdir=$booted_dir/work" "$booted_root"
}

# The inode of a network namespace, to tell two apart.
booted_netns_id() { stat -L -c %i "$1"; }

# Whether $1 is a network namespace that this machine's own programs use: that of this process,
# of each of its ancestors and of PID 1, as far as they can be read (PID 1 may be out of reach).
booted_is_own_netns() {
  local id p=$$ own
  id=$(booted_netns_id "$1")
  own=$(booted_netns_id /proc/1/ns/net 2>/dev/null || true)
  while [ -n "$p" ] && [ "$p" -gt 0 ]; do
    own+=" $(booted_netns_id "/proc/$p/ns/net" 2>/dev/null || true)"
    p=$(awk '/^PPid:/ { print $2 }' "/proc/$p/status" 2>/dev/null || true)
  done
  [[ " $own " == *" $id "* ]]
}

booted_tree_boot() {
  local lab=$1 host=$2
  local netns=/run/netns/$lab-$host
  # The lab script refuses a host that is this machine's own namespace; so does this.
  [ -e "$netns" ] || { echo "booted_tree: no lab host $lab-$host" >&2; return 1; }
  ! booted_is_own_netns "$netns" ||
    { echo "booted_tree: $netns is this machine's own network namespace; refusing" >&2; return 1; }
  # nspawn itself stays in this namespace (ip netns exec would hide the cgroup mounts under a
  # fresh /sys); the booted system gets the lab host's. --keep-unit and --register=no: this
  # machine may run no systemd and no machined.
  systemd-nspawn --quiet --boot --keep-unit \
    --register=no --network-namespace-path="$netns" --directory="$booted_root" \
    --machine="plugcheck-$lab" --console=read-only >"$booted_dir/console.log" 2>&1 &
  booted_nspawn=$!

  # The container's init is nspawn's child with pid 1 in its own pid namespace.
  local deadline=$((SECONDS + 30)) child
  while [ -z "$booted_leader" ]; do
    kill -0 "$booted_nspawn" 2>/dev/null || { echo "booted_tree: systemd-nspawn ended" >&2; return 1; }
    [ $SECONDS -lt $deadline ] || { echo "booted_tree: no init in the container after 30 s" >&2; return 1; }
    for child in $(ps -o pid= --ppid "$booted_nspawn"); do
      if [ "$(awk '/^NSpid:/ { print $NF }' "/proc/$child/status" 2>/dev/null)" = 1 ]; then
        booted_leader=$child
      fi
    done
    [ -n "$booted_leader" ] || sleep 0.2
  done
  [ "$(booted_netns_id "/proc/$booted_leader/ns/net")" = "$(booted_netns_id "$netns")" ] ||
    { echo "booted_tree: the container is not in $lab-$host" >&2; return 1; }

  # systemctl can ask once the manager listens on its private socket.
  deadline=$((SECONDS + 60))
  until in_booted test -S /run/systemd/private; do
    [ $SECONDS -lt $deadline ] || { echo "booted_tree: systemd did not come up in 60 s" >&2; return 1; }
    sleep 0.2
  done
  local state
  state=$(booted_limit=120 in_booted systemctl is-system-running --wait) || true
  if [ "$state" != running ]; then
    echo "booted_tree: the system is '$state', not running" >&2
    in_booted systemctl --failed --no-pager >&2 || true
    return 1
  fi
}

in_booted() {
  [ -n "$booted_leader" ] || { echo "booted_tree: nothing is booted" >&2; return 1; }
  timeout -k 5 "$booted_limit" nsenter --target "$booted_leader" --all --root --wd \
    env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LC_ALL=C.UTF-8 SYSTEMD_PAGER= "$@"
}

# Waits up to $1 seconds for the process $2 to end (it need not be a child of this shell).
booted_wait_gone() {
  local deadline=$((SECONDS + $1))
  while kill -0 "$2" 2>/dev/null; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.2
  done
}

booted_tree_down() {
  if [ -n "$booted_nspawn" ]; then
    # nspawn hands SIGTERM to the booted system as a request to power off.
    kill -TERM "$booted_nspawn" 2>/dev/null || true
    if ! booted_wait_gone 60 "$booted_nspawn"; then
      echo "booted_tree: no power-off within a minute; killing it" >&2
      [ -z "$booted_leader" ] || kill -KILL "$booted_leader" 2>/dev/null || true
      kill -KILL "$booted_nspawn" 2>/dev/null || true
    fi
    wait "$booted_nspawn" 2>/dev/null || true
    # Killing init ends every process of its pid namespace.
    [ -z "$booted_leader" ] || { kill -KILL "$booted_leader" 2>/dev/null || true; booted_wait_gone 10 "$booted_leader" || true; }
  fi
  booted_nspawn='' booted_leader=''
  [ -z "${booted_root:-}" ] || ! mountpoint -q "$booted_root" || umount -l "$booted_root" || true
}
