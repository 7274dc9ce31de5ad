# Sourced by the monitor tests. Gives a test the plugcheck-cli package's files where the package
# puts them, without installing anything on this machine, and a lab to run them in:
#   . installed_view.sh; enter_installed_view BUILD_DIR [--no-lab] "$0" "$@"
# The first call makes a lab (hosts $lab-a and $lab-b, as scripts/lab does; not with --no-lab)
# and runs the script again in a private mount namespace, then removes the lab when it ends. In that namespace /usr
# and /etc show `cmake --install BUILD_DIR --component cli` over this machine's own, and /etc and
# node_exporter's textfile folder take writes in memory: whatever the test changes there (users,
# ACLs, files) is gone when it ends. Needs root.

monitor_top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
textfile_dir=/var/lib/prometheus/node-exporter
test_name=$(basename "$0" .sh)
pids=()

fail() {
  echo "FAIL ($test_name): $*" >&2
  local f
  for f in "${work:-/nonexistent}"/*.log; do [ -s "$f" ] && { echo "--- $f"; tail -20 "$f"; }; done >&2
  exit 1
}

source "$monitor_top/tests/support/wait_for.sh"

in_host() { "$monitor_top/scripts/lab" exec "$lab" "$@"; }

# Starts a command in the background inside a host; sets $started to its pid.
start_in_host() {
  local log=$1; shift
  ( exec "$monitor_top/scripts/lab" exec "$lab" "$@" ) >"$log" 2>&1 &
  started=$!
  pids+=("$started")
}

stop_started() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  pids=()
}

enter_installed_view() {
  local build=$1; shift
  local with_lab=yes
  [ "$1" = --no-lab ] && { with_lab=no; shift; }
  if [ -n "${PLUGCHECK_INSTALLED_VIEW:-}" ]; then
    lab=${PLUGCHECK_INSTALLED_VIEW%%:*}
    work=${PLUGCHECK_INSTALLED_VIEW#*:}
    trap stop_started EXIT
    mount -t tmpfs -o mode=0755 installed-view "$work"
    mkdir -p "$work/stage" "$work/etc.upper" "$work/etc.work" "$work/textfile.upper" "$work/textfile.work"
    cmake --install "$build" --component cli --prefix "$work/stage/usr" >"$work/install.log" ||
      fail "cmake --install failed"
    [ -d "$textfile_dir" ] || fail "$textfile_dir is missing: is prometheus-node-exporter installed?"
    mount -t overlay overlay -o "lowerdir=$work/stage/usr:/usr" /usr
    # The package's /etc (the unit's environment file) sits beside its /usr.
    mkdir -p "$work/stage/etc"
    mount -t overlay overlay \
      -o "lowerdir=$work/stage/etc:/etc,upperdir=$work/etc.upper,workdir=$work/etc.work" /etc
    mount -t overlay overlay \
      -o "lowerdir=$textfile_dir,upperdir=$work/textfile.upper,workdir=$work/textfile.work" "$textfile_dir"
    return 0
  fi
  lab=mon$$
  local dir
  dir=$(mktemp -d)
  # shellcheck disable=SC2064 # both are known now
  trap "'$monitor_top/scripts/lab' down '$lab' || true; rmdir '$dir'" EXIT
  [ $with_lab = no ] || "$monitor_top/scripts/lab" up "$lab"
  local code=0
  PLUGCHECK_INSTALLED_VIEW=$lab:$dir unshare --mount --propagation private bash "$@" || code=$?
  exit $code
}
