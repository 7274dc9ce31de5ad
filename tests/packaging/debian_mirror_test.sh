#!/usr/bin/env bash
# scripts/debian-mirror against apt sources written here, in both of apt's formats: apt reads
# them instead of this machine's own (APT_CONFIG), so nothing on the machine is touched.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
mirror=$here/../../scripts/debian-mirror
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# case name | sources.list (one-line) | debian.sources (deb822) | suite | expected mirror, or - for none
cases=(
  "one-line entry with options|deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://mirror.example.org/debian bookworm main
deb http://security.example.org/debian-security bookworm-security main||bookworm|http://mirror.example.org/debian/"
  "deb822 entry with two suites and deb-src||Types: deb deb-src
URIs: http://ftp.example.net/debian/
Suites: bookworm-updates bookworm
Components: main
|bookworm|http://ftp.example.net/debian/"
  "deb822 file beside a sources.list of comments|# nothing here|Types: deb
URIs: https://deb.example.com/debian
Suites: bookworm
Components: main contrib
|bookworm|https://deb.example.com/debian/"
  "only other suites|deb http://mirror.example.org/debian bookworm-backports main
deb http://security.example.org/debian-security bookworm-security main||bookworm|-"
  "source packages only|deb-src http://mirror.example.org/debian bookworm main||bookworm|-"
)

for entry in "${cases[@]}"; do
  IFS='|' read -r -d '' name list deb822 suite want <<<"$entry" || true
  want=${want%$'\n'}
  dir=$work/case
  rm -rf "$dir" && mkdir -p "$dir/parts"
  printf '%s\n' "$list" >"$dir/sources.list"
  [ -z "$deb822" ] || printf '%s\n' "$deb822" >"$dir/parts/debian.sources"
  printf 'Dir::Etc::sourcelist "%s";\nDir::Etc::sourceparts "%s";\n' "$dir/sources.list" "$dir/parts" \
    >"$dir/apt.conf"
  set +e
  got=$(APT_CONFIG=$dir/apt.conf "$mirror" "$suite" 2>"$dir/stderr")
  status=$?
  set -e
  if [ "$want" = - ]; then
    if [ "$status" -eq 0 ] || ! grep -q "no source of packages for $suite" "$dir/stderr"; then
      echo "FAIL $name: expected no mirror, got exit $status and '$got'"
      failures=$((failures + 1))
    fi
  elif [ "$status" -ne 0 ] || [ "$got" != "$want" ]; then
    echo "FAIL $name: expected $want, got exit $status and '$got' ($(cat "$dir/stderr"))"
    failures=$((failures + 1))
  fi
done
[ "$failures" -eq 0 ] || exit 1
echo "debian_mirror_test: ${#cases[@]} cases ok"
