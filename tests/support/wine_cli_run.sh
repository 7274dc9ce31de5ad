# Sourced by the Wine lab tests of plugcheck-cli.exe: run it, and the checks on what it said.
# Needs $exe (the program) and $work (a scratch folder); a test may define fail_more to print
# more of what it knows when a check fails.
step= out= err= code=
fail() {
  echo "FAIL ($step): $*" >&2
  echo "--- stdout:" >&2; printf '%s\n' "$out" >&2
  echo "--- stderr:" >&2; printf '%s\n' "$err" >&2
  if declare -F fail_more >/dev/null; then fail_more >&2; fi
  exit 1
}
# run ARGS...: the program's standard output and error (CR LF made LF) and its exit code.
run() {
  step=$*
  code=0
  out=$(timeout 120 wine "$exe" "$@" 2>"$work/err" </dev/null) || code=$?
  out=${out//$'\r'/}
  err=$(tr -d '\r' <"$work/err")
  echo "-- plugcheck-cli $step: exit code $code"
}
want_code() { [ "$code" = "$1" ] || fail "exit code $code, not $1"; }
want_out() { [[ $out =~ $1 ]] || fail "the output does not match $1"; }
want_err() { grep -Fq -- "$1" <<<"$err" || fail "no '$1' on stderr"; }
