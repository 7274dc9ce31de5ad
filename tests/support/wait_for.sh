# Sourced by the test scripts. Waits up to $1 seconds for the command after it to succeed: a
# watchdog, not a timing claim.
wait_for() {
  local limit=$1; shift
  local deadline=$((SECONDS + limit))
  until "$@" >/dev/null 2>&1; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.1
  done
}
