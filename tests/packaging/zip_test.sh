#!/usr/bin/env bash
# The Windows download as a user gets it: makes plugcheck-<version>-win32.zip with CPack from a
# built win32 folder, checks its listing and checksum, unpacks it, checks both programs' version
# resources and ASLR/DEP flags, and runs the unpacked plugcheck-cli.exe under Wine inside a
# private lab (tests/wine/wine-lab; never on this machine's network).
# Run as root from the repository's top folder:
#   tests/packaging/zip_test.sh build/win32
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(cd "${1:?usage: zip_test.sh BUILD_DIR}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "zip_test: $*" >&2; exit 1; }
source tests/packaging/wine_plug.sh

version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
[ -n "$version" ] || fail "no version in $build/CPackConfig.cmake"
name=plugcheck-$version-win32

echo "-- making $name.zip"
rm -f "$build/$name.zip"
(cd "$build" && timeout 300 cpack -G ZIP >"$work/cpack.log") || { cat "$work/cpack.log" >&2; fail "cpack failed"; }
[ -f "$build/$name.zip" ] || fail "no $name.zip in $build"

echo "-- SHA256SUMS"
grep -q "  $name.zip\$" "$build/SHA256SUMS" || fail "SHA256SUMS has no line for $name.zip"
(cd "$build" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not match"

echo "-- its listing"
expected=(LICENSE.txt README.txt THIRD-PARTY-NOTICES.txt plugcheck-cli.exe plugcheck.exe
          examples/nsclient-plugcheck.ini examples/plugcheck-watch.ps1
          examples/prometheus-plugcheck-rules.yml examples/plugcheck-runbook.md)
listing=$(unzip -Z1 "$build/$name.zip" | grep -v '/$' | sort)
wanted=$(printf "$name/%s\n" "${expected[@]}" | sort)
[ "$listing" = "$wanted" ] || fail "the zip holds"$'\n'"$listing"$'\n'"instead of"$'\n'"$wanted"
unzip -q "$build/$name.zip" -d "$work"
for exe in "${expected[@]}"; do
  case $exe in
    *.exe) file "$work/$name/$exe" | grep -q "PE32 executable.*Intel 80386" || fail "$exe is not a 32-bit Windows program" ;;
    *.txt | *.ini | *.ps1 | *.yml | *.md) grep -q $'\r$' "$work/$name/$exe" || fail "$exe does not have Windows line ends" ;;
  esac
done
grep -q "MIT License" "$work/$name/LICENSE.txt" || fail "LICENSE.txt is not the MIT license"
grep -q "plugcheck $version" "$work/$name/README.txt" || fail "README.txt does not name the version"
grep -q "GCC Runtime Library Exception" "$work/$name/THIRD-PARTY-NOTICES.txt" ||
  fail "THIRD-PARTY-NOTICES.txt does not cover the statically linked C++ runtime"

echo "-- version resources, ASLR and DEP"
# DllCharacteristics: 0x40 DYNAMIC_BASE (ASLR) and 0x100 NX_COMPAT (DEP).
for exe in plugcheck.exe plugcheck-cli.exe; do
  flags=$(objdump -p "$work/$name/$exe" | sed -n 's/^DllCharacteristics[[:space:]]*//p')
  [ -n "$flags" ] || fail "$exe: objdump shows no DllCharacteristics"
  (( (0x$flags & 0x140) == 0x140 )) || fail "$exe: DllCharacteristics $flags lacks ASLR or DEP (0x140)"
  wrestool -l "$work/$name/$exe" | grep -q -- "--type=16 " || fail "$exe has no version resource"
  info=$(wrestool -x --raw --type=16 "$work/$name/$exe" | python3 tests/packaging/version_info.py)
  for want in "FileVersion#=$version.0" "ProductVersion#=$version.0" "FileVersion=$version" \
              "ProductVersion=$version" "ProductName=plugcheck" "OriginalFilename=$exe"; do
    grep -qxF "$want" <<<"$info" || fail "$exe: version resource lacks $want:"$'\n'"$info"
  done
  grep -q "^FileDescription=..*" <<<"$info" || fail "$exe: version resource has no description"
  grep -q "^LegalCopyright=.*MIT License" <<<"$info" || fail "$exe: version resource names no licence"
  echo "   $exe: DllCharacteristics $flags, version $version"
done

echo "-- the unpacked plugcheck-cli.exe under Wine in lab host a"
expect_wine_plug "$build/wine/lab-template" "$work/$name/plugcheck-cli.exe"
echo "zip_test: ok"
