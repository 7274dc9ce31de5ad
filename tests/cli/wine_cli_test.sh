#!/usr/bin/env bash
# plugcheck-cli.exe under Wine inside lab host a (wine-lab): what it prints and its exit code.
#   wine_cli_test.sh WINE_LAB TEMPLATE_PREFIX PLUGCHECK_CLI_EXE CASE
#     plug               a working link: "Plug", exit code 0
#     loopback-only      no link at all: "Socket Error or UnPlug: <the system's reason>", exit code 2
#     no-socket-library  WS2_32.DLL disabled: no line, the reason on stderr, exit code 3
#     help-switch        /? prints the help, exit code 0
#     closed-pipe        standard output is a pipe whose reader has gone: a write error, exit code 3
#     nagios             the monitoring-plugin line of a Plug, exit code 0
set -euo pipefail
if [ $# -ne 4 ]; then
  echo "usage: wine_cli_test.sh WINE_LAB TEMPLATE_PREFIX PLUGCHECK_CLI_EXE CASE" >&2
  exit 2
fi
wine_lab=$1 template=$2 exe=$3 case_name=$4
flags=() args=() lines=1 err_want='^plugcheck-cli: '
case $case_name in
  plug) want_code=0 want='^Plug$' ;;
  loopback-only) flags=(--loopback-only) want_code=2 want='^Socket Error or UnPlug: [^[:cntrl:]]+$' ;;
  no-socket-library) want_code=3 want='^$'
    export WINEDLLOVERRIDES="ws2_32=d${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}" ;;
  help-switch) args=('/?') want_code=0 want='^Usage: plugcheck-cli ' lines= ;;
  nagios) args=(--format nagios -w 0.5) want_code=0
    want="^PLUGCHECK OK - Plug, echo after [0-9.]+ ms \\| 'echo'=[0-9.]+s;0.5;;0;1 'heard'=[0-9]+;;;0 'peers'=0;;;0$" ;;
  closed-pipe) args=(--early) want_code=3 want='^$' err_want='^plugcheck-cli: write error: ' ;;
  *) echo "wine_cli_test: unknown case '$case_name'" >&2; exit 2 ;;
esac

err=$(mktemp)
trap 'rm -f "$err"' EXIT
code=0
if [ "$case_name" = closed-pipe ]; then
  # head has long gone when the verdict is written: Wine takes seconds to start.
  out=
  set +o pipefail
  "$wine_lab" "${flags[@]}" "$template" "$exe" "${args[@]}" 2>"$err" | head -c 0
  code=${PIPESTATUS[0]}
  set -o pipefail
else
  out=$("$wine_lab" "${flags[@]}" "$template" "$exe" "${args[@]}" 2>"$err") || code=$?
fi
out=${out//$'\r'/} # the Windows console ends its lines with CR LF

fail() {
  echo "FAIL ($case_name): $*" >&2
  echo "--- stdout:" >&2; printf '%s\n' "$out" >&2
  echo "--- stderr:" >&2; cat "$err" >&2
  exit 1
}
[ "$code" = "$want_code" ] || fail "exit code $code, not $want_code"
if [ -n "$lines" ]; then
  [ "$(printf '%s\n' "$out" | wc -l)" = 1 ] || fail "more than one line"
fi
[[ $(printf '%s\n' "$out" | head -n 1) =~ $want ]] || fail "the output does not match $want"
[[ $out =~ :\ Error\ [0-9]+$ ]] && fail "a bare error number is no reason"
if [ "$want_code" != 0 ]; then
  grep -Eq "$err_want" "$err" || fail "no message on stderr matching $err_want"
fi
echo "PASS ($case_name): $(printf '%s\n' "$out" | head -n 1)"
