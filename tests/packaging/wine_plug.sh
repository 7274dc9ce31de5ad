# Sourced by the Windows packaging tests. expect_wine_plug PREFIX EXE runs EXE (an installed or
# unpacked plugcheck-cli.exe) under Wine inside lab host a and fails the test unless it exits 0
# with "Plug". Needs the caller's `fail` and its scratch folder `$work`.
expect_wine_plug() {
  local out status
  set +e
  out=$(timeout 600 tests/wine/wine-lab "$1" "$2" 2>"$work/stderr")
  status=$?
  set -e
  out=${out%$'\r'}
  [ "$status" -eq 0 ] && [ "$out" = "Plug" ] ||
    fail "expected exit 0 and Plug, got exit $status and '$out' ($(tail -5 "$work/stderr"))"
  echo "   exit 0: $out"
}
