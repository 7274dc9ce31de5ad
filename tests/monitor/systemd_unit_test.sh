#!/usr/bin/env bash
# plugcheck-watch.service where the package installs it: systemd-analyze verify has nothing to
# say about it (it also finds the program and the manual page it names), and systemd's own
# review of its sandbox rates its exposure at most 1.3 of 10 (1.5 before the watch's channel came
# with PrivateMounts= and RemoveIPC=; the booted system of tests/packaging/systemd_boot_test.sh
# rates the loaded unit the same). Its environment file is
# the one the package installs, sets nothing as shipped, and each variable it documents is one
# that ExecStart splits into words.
# Usage (as root): systemd_unit_test.sh BUILD_DIR
set -euo pipefail
. "$(dirname "$0")/installed_view.sh"
enter_installed_view "${1:?usage: systemd_unit_test.sh BUILD_DIR}" --no-lab "$0" "$@"

unit=/usr/lib/systemd/system/plugcheck-watch.service
[ -f "$unit" ] || fail "no $unit"

echo "-- systemd-analyze verify"
systemd-analyze verify "$unit" >"$work/verify.log" 2>&1 || fail "systemd-analyze verify failed: $(cat "$work/verify.log")"
[ ! -s "$work/verify.log" ] || fail "systemd-analyze verify has something to say: $(cat "$work/verify.log")"

echo "-- systemd-analyze security"
systemd-analyze security --offline=yes --threshold=13 "$unit" >"$work/security.log" 2>&1 ||
  fail "the unit's exposure is above 1.3: $(grep -F '✗' "$work/security.log"; tail -1 "$work/security.log")"
echo "   $(grep -o 'Overall exposure level.*' "$work/security.log")"

echo "-- the environment file"
env_file=$(sed -n 's/^EnvironmentFile=-//p' "$unit")
[ -n "$env_file" ] || fail "the unit reads no optional environment file"
[ -f "$env_file" ] || fail "the package does not install the unit's $env_file"
# As shipped the watch runs as it would without the file.
set_lines=$(grep -Ev '^[[:space:]]*(#|$)' "$env_file" || true)
[ -z "$set_lines" ] || fail "$env_file sets"$'\n'"$set_lines"
# The settings it shows, commented out.
documented=$(sed -n 's/^#\([A-Z_][A-Z0-9_]*\)=.*/\1/p' "$env_file" | sort -u)
[ -n "$documented" ] || fail "$env_file shows no setting"
# A variable is split into arguments only as a word of its own and without braces.
start=" $(sed -n 's/^ExecStart=//p' "$unit") "
for name in $documented; do
  [[ $start == *" \$$name "* ]] || fail "ExecStart does not take \$$name as words of its own: $start"
done
echo "   $env_file: $documented"

echo "$test_name: ok"
