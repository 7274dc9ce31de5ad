#!/usr/bin/env bash
# The Windows download as a user gets it: makes plugcheck-<version>-win32.zip with CPack from a
# built win32 folder, checks its listing, unpacks it and runs the unpacked plugcheck-cli.exe
# under Wine inside a private lab (tests/wine/wine-lab; never on this machine's network).
# Run as root from the repository's top folder:
#   tests/packaging/zip_test.sh build/win32
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(cd "${1:?usage: zip_test.sh BUILD_DIR}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "zip_test: $*" >&2; exit 1; }

version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
[ -n "$version" ] || fail "no version in $build/CPackConfig.cmake"
name=plugcheck-$version-win32

echo "-- making $name.zip"
rm -f "$build/$name.zip"
(cd "$build" && timeout 300 cpack -G ZIP >"$work/cpack.log") || { cat "$work/cpack.log" >&2; fail "cpack failed"; }
[ -f "$build/$name.zip" ] || fail "no $name.zip in $build"

echo "-- its listing"
expected=(LICENSE.txt README.txt plugcheck-cli.exe plugcheck.exe examples/nsclient-plugcheck.ini examples/plugcheck-watch.ps1)
listing=$(unzip -Z1 "$build/$name.zip" | grep -v '/$' | sort)
wanted=$(printf "$name/%s\n" "${expected[@]}" | sort)
[ "$listing" = "$wanted" ] || fail "the zip holds"$'\n'"$listing"$'\n'"instead of"$'\n'"$wanted"
unzip -q "$build/$name.zip" -d "$work"
for exe in "${expected[@]}"; do
  case $exe in
    *.exe) file "$work/$name/$exe" | grep -q "PE32 executable.*Intel 80386" || fail "$exe is not a 32-bit Windows program" ;;
    *.txt | *.ini | *.ps1) grep -q $'\r$' "$work/$name/$exe" || fail "$exe does not have Windows line ends" ;;
  esac
done
grep -q "MIT License" "$work/$name/LICENSE.txt" || fail "LICENSE.txt is not the MIT license"
grep -q "plugcheck $version" "$work/$name/README.txt" || fail "README.txt does not name the version"

echo "-- the unpacked plugcheck-cli.exe under Wine in lab host a"
set +e
out=$(timeout 600 tests/wine/wine-lab "$build/wine/lab-template" "$work/$name/plugcheck-cli.exe" 2>"$work/stderr")
status=$?
set -e
out=${out%$'\r'}
[ "$status" -eq 0 ] && [ "$out" = "Plug" ] ||
  fail "expected exit 0 and Plug, got exit $status and '$out' ($(tail -5 "$work/stderr"))"
echo "   exit 0: $out"
echo "zip_test: ok"
