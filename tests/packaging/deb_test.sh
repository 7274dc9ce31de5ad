#!/usr/bin/env bash
# The Debian packages as a user gets them: makes them with CPack from a built Linux folder,
# checks them (SHA256SUMS, lintian, desktop-file-validate, appstreamcli, the icons), installs them
# with apt-get, checks the installed programs with hardening-check, runs the installed
# plugcheck-cli inside a private lab (never on this machine's network), and removes them again.
# Run as root from the repository's top folder:
#   tests/packaging/deb_test.sh build/linux
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(cd "${1:?usage: deb_test.sh BUILD_DIR}" && pwd)
lab=pkg$$
work=$(mktemp -d)
installed=()

cleanup() {
  scripts/lab down "$lab" || true
  if [ ${#installed[@]} -gt 0 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 remove -y -qq --purge "${installed[@]}" >/dev/null || true
  fi
  # Debian keeps a package's system user after a purge; a test machine need not.
  [ -n "$had_user" ] || ! getent passwd plugcheck >/dev/null || userdel plugcheck || true
  rm -rf "$work"
}
had_user=$(getent passwd plugcheck || true)
trap cleanup EXIT
fail() { echo "deb_test: $*" >&2; exit 1; }

echo "-- making the packages"
rm -f "$build"/*.deb "$build/SHA256SUMS"
(cd "$build" && timeout 300 cpack -G DEB >"$work/cpack.log") || { cat "$work/cpack.log" >&2; fail "cpack failed"; }
packages=(plugcheck plugcheck-cli)
debs=()
for p in "${packages[@]}"; do
  deb=$(ls "$build/${p}_"*.deb 2>/dev/null || true)
  [ -n "$deb" ] || fail "no package $p in $build"
  debs+=("$deb")
  echo "   $(basename "$deb")"
done

echo "-- SHA256SUMS"
sums=$(cut -d' ' -f3- "$build/SHA256SUMS" | sort)
[ "$sums" = "$(printf '%s\n' "${debs[@]##*/}" | sort)" ] || fail "SHA256SUMS lists"$'\n'"$sums"
(cd "$build" && sha256sum -c SHA256SUMS) | sed 's/^/   /'
(cd "$build" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not match"

echo "-- lintian"
# Errors and warnings fail; the packages' own overrides (packaging/debian/*.lintian-overrides)
# say why anything is accepted.
timeout 600 lintian --fail-on error,warning --info "${debs[@]}"

echo "-- desktop entry, AppStream files, icons, manual pages"
dpkg-deb -x "${debs[0]}" "$work/gui"
dpkg-deb -x "${debs[1]}" "$work/cli"
desktop-file-validate "$work/gui/usr/share/applications/plugcheck.desktop"
grep -qx "X-GNOME-SingleWindow=true" "$work/gui/usr/share/applications/plugcheck.desktop" ||
  fail "the desktop entry does not say the program has one window"
for component in gui/usr/share/metainfo/io.github.plugcheck.plugcheck \
                 cli/usr/share/metainfo/io.github.plugcheck.plugcheck_cli; do
  appstreamcli validate --no-net --pedantic "$work/$component.metainfo.xml" >"$work/appstream.log" ||
    { cat "$work/appstream.log" >&2; fail "$(basename "$component"): appstreamcli validate --pedantic"; }
done
grep -q '<component type="console-application">' "$work/cli/usr/share/metainfo/"*.metainfo.xml ||
  fail "plugcheck-cli has no console-application component"
for size in 16 24 32 48 64 128 256; do
  icon=$work/gui/usr/share/icons/hicolor/${size}x$size/apps/plugcheck.png
  file "$icon" | grep -q "PNG image data, $size x $size" || fail "the ${size}x$size icon: $(file "$icon")"
done
grep -q "<svg" "$work/gui/usr/share/icons/hicolor/scalable/apps/plugcheck.svg" || fail "no scalable icon"
if dpkg-deb -c "${debs[1]}" | grep -qi qt; then fail "plugcheck-cli carries Qt files"; fi
if dpkg-deb -f "${debs[1]}" Depends | grep -qi qt; then fail "plugcheck-cli depends on Qt"; fi
for page in "$work/gui/usr/share/man/man1/plugcheck.1.gz" "$work/cli/usr/share/man/man1/plugcheck-cli.1.gz"; do
  out=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [ -z "$out" ] || fail "$(basename "$page"): $out"
done
# One version everywhere: both packages', the changelog's, the pages' (and the program's, below).
version=$(dpkg-deb -f "${debs[1]}" Version)
[ "$(dpkg-deb -f "${debs[0]}" Version)" = "$version" ] || fail "the packages' versions differ"
[ "$(zcat "$work/cli/usr/share/doc/plugcheck-cli/changelog.gz" | dpkg-parsechangelog -l - -S Version)" = "$version" ] ||
  fail "the changelog's newest entry is not $version"
for page in "$work/gui/usr/share/man/man1/plugcheck.1.gz" "$work/cli/usr/share/man/man1/plugcheck-cli.1.gz"; do
  zcat "$page" | grep -q "^\.TH .* \"plugcheck $version\"" || fail "$(basename "$page") does not name $version"
done
echo "   version $version"
dpkg-deb -f "${debs[0]}" Depends | grep -q libqt6widgets6 || fail "plugcheck does not depend on Qt Widgets"
[ "$(dpkg-deb -f "${debs[0]}" Suggests)" = plugcheck-cli ] || fail "plugcheck does not suggest plugcheck-cli"

echo "-- installing with apt-get"
for p in "${packages[@]}"; do
  if dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    fail "$p is installed on this machine already; not touching it"
  fi
done
installed=("${packages[@]}")
DEBIAN_FRONTEND=noninteractive timeout 300 apt-get -o DPkg::Lock::Timeout=300 install -y -qq --no-install-recommends "${debs[@]}" >/dev/null
for p in "${packages[@]}"; do
  [ -x "/usr/bin/$p" ] || fail "/usr/bin/$p is not there"
  man -w "$p" >/dev/null || fail "man $p finds no page"
done
if ldd /usr/bin/plugcheck | grep "not found"; then fail "plugcheck misses a library"; fi

echo "-- hardening-check"
# Control-flow protection cannot show on Debian 12: its C runtime objects carry no CET note.
hardening-check --nocfprotection /usr/bin/plugcheck /usr/bin/plugcheck-cli >"$work/hardening.log" ||
  { cat "$work/hardening.log" >&2; fail "hardening-check found an unhardened program"; }
sed 's/^/   /' "$work/hardening.log"

echo "-- the installed plugcheck-cli in lab host a"
scripts/lab up "$lab"
set +e
out=$(timeout 60 scripts/lab exec "$lab" a /usr/bin/plugcheck-cli 2>"$work/stderr")
status=$?
set -e
[ "$status" -eq 0 ] && [ "$out" = "Plug" ] ||
  fail "expected exit 0 and Plug, got exit $status and '$out' ($(cat "$work/stderr"))"
echo "   exit 0: $out"
out=$(timeout 60 scripts/lab exec "$lab" a /usr/bin/plugcheck-cli --version | head -1)
[ "$out" = "plugcheck-cli $version" ] || fail "plugcheck-cli --version says '$out', the package $version"

echo "-- the installed check_plugcheck in lab host a; plugcheck-watch.service"
set +e
out=$(timeout 60 scripts/lab exec "$lab" a /usr/lib/nagios/plugins/check_plugcheck 2>"$work/stderr")
status=$?
set -e
[ "$status" -eq 0 ] && [[ $out == "PLUGCHECK OK - Plug"* ]] ||
  fail "check_plugcheck: expected exit 0 and PLUGCHECK OK, got exit $status and '$out' ($(cat "$work/stderr"))"
echo "   exit 0: $out"
getent passwd plugcheck >/dev/null || fail "installing plugcheck-cli made no user plugcheck"
out=$(systemd-analyze verify /usr/lib/systemd/system/plugcheck-watch.service 2>&1) ||
  fail "systemd-analyze verify: $out"
[ -z "$out" ] || fail "systemd-analyze verify has something to say: $out"
state=$(systemctl is-enabled plugcheck-watch.service 2>&1 || true)
[ "$state" = disabled ] || fail "plugcheck-watch.service is '$state', not installed and disabled"

echo "-- removing them"
DEBIAN_FRONTEND=noninteractive timeout 300 apt-get -o DPkg::Lock::Timeout=300 remove -y -qq --purge "${packages[@]}" >/dev/null
installed=()
for f in /usr/bin/plugcheck /usr/bin/plugcheck-cli /usr/share/applications/plugcheck.desktop; do
  [ ! -e "$f" ] || fail "$f is still there after removal"
done
echo "deb_test: ok"
