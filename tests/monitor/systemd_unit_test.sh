#!/usr/bin/env bash
# plugcheck-watch.service where the package installs it: systemd-analyze verify has nothing to
# say about it (it also finds the program and the manual page it names), and systemd's own
# review of its sandbox rates its exposure at most 1.5 of 10. (The booted system of
# tests/packaging/systemd_boot_test.sh rates the loaded unit lower, 1.3.)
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
systemd-analyze security --offline=yes --threshold=15 "$unit" >"$work/security.log" 2>&1 ||
  fail "the unit's exposure is above 1.5: $(grep -F '✗' "$work/security.log"; tail -1 "$work/security.log")"
echo "   $(grep -o 'Overall exposure level.*' "$work/security.log")"

echo "$test_name: ok"
