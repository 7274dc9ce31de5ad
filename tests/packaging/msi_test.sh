#!/usr/bin/env bash
# The Windows installer as an admin deploys it: makes plugcheck-<version>-win32.msi and the zip
# with CPack from a built win32 folder, checks SHA256SUMS and the MSI's tables (msiinfo), then,
# under Wine in a private copy of the test prefix: installs it per machine (msiexec /i /qn),
# checks that Program Files holds what the zip holds, runs the installed plugcheck-cli.exe inside
# a private lab (tests/wine/wine-lab; never on this machine's network), and removes it
# (msiexec /x /qn): no file, shortcut or registry key may be left behind.
# Run as root from the repository's top folder:
#   tests/packaging/msi_test.sh build/win32
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(cd "${1:?usage: msi_test.sh BUILD_DIR}" && pwd)
work=$(mktemp -d)
prefix=$build/wine/msi-test-$$ # beside the template, sharing its helpers
trap 'rm -rf "$work" "$prefix"' EXIT
fail() { echo "msi_test: $*" >&2; exit 1; }
source tests/packaging/wine_plug.sh

version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
[ -n "$version" ] || fail "no version in $build/CPackConfig.cmake"
name=plugcheck-$version-win32
msi=$build/$name.msi

echo "-- making $name.msi and $name.zip"
rm -f "$msi" "$build/$name.zip" "$build/SHA256SUMS"
(cd "$build" && timeout 300 cpack -G "ZIP;External" >"$work/cpack.log") ||
  { cat "$work/cpack.log" >&2; fail "cpack failed"; }
[ -f "$msi" ] || fail "no $name.msi in $build"

echo "-- SHA256SUMS"
sums=$(cut -d' ' -f3- "$build/SHA256SUMS" | sort)
[ "$sums" = "$(printf '%s\n' "$name.msi" "$name.zip")" ] || fail "SHA256SUMS lists"$'\n'"$sums"
(cd "$build" && sha256sum -c SHA256SUMS) | sed 's/^/   /'
(cd "$build" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not match"

echo "-- its tables"
table() { msiinfo export "$msi" "$1" | tail -n +4 | tr -d '\r'; } # rows only, without CR
upgrade_code=$(grep -o 'UpgradeCode="[^"]*"' packaging/windows/plugcheck.wxs | cut -d'"' -f2)
[ -n "$upgrade_code" ] || fail "no UpgradeCode in packaging/windows/plugcheck.wxs"
# Major upgrade: every older version is found and removed, a newer one stops the install.
table Upgrade | grep -qP "^\\{$upgrade_code\\}\t\t$version\t\t1\t\tWIX_UPGRADE_DETECTED$" ||
  fail "the Upgrade table does not replace versions before $version:"$'\n'"$(table Upgrade)"
table Upgrade | grep -qP "^\\{$upgrade_code\\}\t$version\t\t\t2\t\tWIX_DOWNGRADE_DETECTED$" ||
  fail "the Upgrade table does not detect newer versions:"$'\n'"$(table Upgrade)"
table InstallExecuteSequence | grep -q "^RemoveExistingProducts" || fail "no RemoveExistingProducts"
table Property | grep -qx $'ALLUSERS\t1' || fail "not a per-machine install (ALLUSERS)"
table Property | grep -qx $'UpgradeCode\t{'"$upgrade_code}" || fail "UpgradeCode property differs"
table Property | grep -qx $'ProductVersion\t'"$version" || fail "ProductVersion is not $version"
table Directory | grep -qx $'INSTALLDIR\tProgramFilesFolder\tplugcheck' ||
  fail "it does not install into Program Files\\plugcheck"
table Shortcut | grep -qP '^\w+\tProgramMenuFolder\tplugcheck\t\w+\t\[INSTALLDIR\]plugcheck\.exe\t' ||
  fail "no Start menu shortcut to plugcheck.exe:"$'\n'"$(table Shortcut)"
# Each file is the key of a component of its own.
files=$(table File | cut -f1,2)
components=$(table Component | awk -F'\t' '$6 ~ /^fil/ {print $6 "\t" $1}')
[ "$(sort <<<"$files")" = "$(sort <<<"$components")" ] ||
  fail "File and Component tables do not pair up:"$'\n'"$files"$'\n'"$components"
product_code=$(table Property | sed -n 's/^ProductCode\t//p')
echo "   $(wc -l <<<"$files") files, each its own component; a shortcut; upgrade code {$upgrade_code}"

echo "-- installing it under Wine"
export WINEDLLOVERRIDES="winemenubuilder.exe=d" # no menu entries on this machine
source tests/wine/wine-env.sh
template=$build/wine/lab-template
wine_env "$template"
wine_init_prefix
cp -a "$template" "$prefix"
export WINEPREFIX=$prefix
# The installer runs in an empty network namespace of its own: it needs no network.
msiexec_offline() {
  timeout 600 unshare --net bash -c 'status=0; wine msiexec "$@" || status=$?; wineserver -w; exit $status' \
    msiexec "$@"
}
msi_path="Z:${msi//\//\\}" # as Windows sees it; a path starting with / would be an option
msiexec_offline /i "$msi_path" /qn || fail "msiexec /i failed"
installed=$prefix/drive_c/Program\ Files/plugcheck
[ -d "$installed" ] || fail "nothing installed in C:\\Program Files\\plugcheck"
unzip -q "$build/$name.zip" -d "$work/zip"
got=$(cd "$installed" && find . -type f | sort)
want=$(cd "$work/zip/$name" && find . -type f | sort)
[ "$got" = "$want" ] || fail "Program Files holds"$'\n'"$got"$'\n'"instead of the zip's"$'\n'"$want"
while read -r file; do
  cmp -s "$installed/$file" "$work/zip/$name/$file" || fail "$file differs from the zip's"
done <<<"$want"
shortcut=$(find "$prefix/drive_c" -path '*/Start Menu/Programs/plugcheck.lnk')
[ -n "$shortcut" ] || fail "no Start menu shortcut"
grep -qiF "Uninstall\\\\$product_code]" "$prefix/system.reg" || fail "no uninstall entry $product_code"
grep -qi '\\\\plugcheck\]' "$prefix/system.reg" || fail "no registry key of the shortcut"
echo "   $(wc -l <<<"$got") files in C:\\Program Files\\plugcheck, same as the zip's; the shortcut"

echo "-- the installed plugcheck-cli.exe under Wine in lab host a"
expect_wine_plug "$prefix" 'C:\Program Files\plugcheck\plugcheck-cli.exe'

echo "-- removing it"
msiexec_offline /x "$msi_path" /qn || fail "msiexec /x failed"
# Relative paths: the folder this runs in may have plugcheck in its name.
left=$(cd "$prefix/drive_c" && find . -ipath '*plugcheck*' -o -ipath "./windows/Installer/$product_code*")
[ -z "$left" ] || fail "left behind:"$'\n'"$left"
if grep -qi plugcheck "$prefix/system.reg" "$prefix/user.reg"; then
  fail "registry entries left behind: $(grep -i plugcheck "$prefix/system.reg" "$prefix/user.reg" | head -5)"
fi
echo "msi_test: ok"
