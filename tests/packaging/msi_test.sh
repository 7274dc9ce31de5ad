#!/usr/bin/env bash
# The Windows installer as an admin deploys it: makes plugcheck-<version>-win32.msi and the zip
# with CPack from a built win32 folder, checks SHA256SUMS and the MSI's tables (msiinfo), then,
# under Wine in a private copy of the test prefix: installs it per machine (msiexec /i /qn),
# checks that Program Files holds what the zip holds and that the watch's service and event
# source are registered, runs the installed plugcheck-cli.exe inside a private lab
# (tests/wine/wine-lab; never on this machine's network), and removes it (msiexec /x /qn): no
# file, shortcut, service or registry key may be left behind, and the textfile folder stays.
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
components=$(table Component | awk -F'\t' 'NR == FNR {file[$1]; next} ($6 in file) {print $6 "\t" $1}' \
  <(cut -f1 <<<"$files") -)
[ "$(sort <<<"$files")" = "$(sort <<<"$components")" ] ||
  fail "File and Component tables do not pair up:"$'\n'"$files"$'\n'"$components"
product_code=$(table Property | sed -n 's/^ProductCode\t//p')
echo "   $(wc -l <<<"$files") files, each its own component; a shortcut; upgrade code {$upgrade_code}"

# The watch as a service, in plugcheck-cli.exe's component: manual start (3), its own process
# (16), as LocalService; stopped on install and removal and deleted on removal (0x2|0x20|0x80).
cli_file=$(table File | awk -F'\t' '$3 == "plugcheck-cli.exe" {print $1}')
cli_component=$(table File | awk -F'\t' '$3 == "plugcheck-cli.exe" {print $2}')
[ -n "$cli_component" ] || fail "no plugcheck-cli.exe in the File table"
table ServiceInstall | awk -F'\t' -v c="$cli_component" '$2 == "plugcheck" && $4 == 16 && $5 == 3 &&
  $9 == "NT AUTHORITY\\LocalService" && $10 == "" && $12 == c &&
  $11 == "--service --watch 30 --textfile \"[TEXTFILEDIR]plugcheck.prom\"" {found = 1} END {exit !found}' ||
  fail "no service plugcheck as it should be:"$'\n'"$(table ServiceInstall)"
table ServiceControl | awk -F'\t' -v c="$cli_component" '$2 == "plugcheck" && $3 == 162 && $6 == c {found = 1}
  END {exit !found}' || fail "the service is not stopped and removed with the product:"$'\n'"$(table ServiceControl)"
eventlog_key='SYSTEM\CurrentControlSet\Services\EventLog\Application\plugcheck'
for value in "EventMessageFile	[#$cli_file]" "TypesSupported	#7"; do
  table Registry | awk -F'\t' -v k="$eventlog_key" -v v="$value" -v c="$cli_component" \
    '$2 == 2 && ($3 == k || $3 == k "\\") && $4 "\t" $5 == v && $6 == c {found = 1} END {exit !found}' ||
    fail "the event source has no $value:"$'\n'"$(table Registry)"
done
table Property | grep -qxF $'TEXTFILEDIR\tC:\\Program Files\\windows_exporter\\textfile_inputs\\' ||
  fail "TEXTFILEDIR is not windows_exporter's textfile_inputs"
table Property | grep -qP '^SecureCustomProperties\t(.*;)?TEXTFILEDIR(;|$)' || fail "TEXTFILEDIR is not a secure property"
# The folder: made when missing, never removed (permanent, 0x10); LocalService's grant on it.
table Component | grep -qP '^TextfileFolder\t\{[-0-9A-F]+\}\tTEXTFILEDIR\t16\t' ||
  fail "the textfile folder's component is not permanent"
table CreateFolder | grep -qx $'TEXTFILEDIR\tTextfileFolder' || fail "the textfile folder is not made"
table CustomAction | grep -qF $'GrantTextfileFolder\t3106\tSystemFolder\t"[SystemFolder]icacls.exe" "[TEXTFILEDIR]." /grant *S-1-5-19:(OI)(CI)M' ||
  fail "LocalService gets no write access to the textfile folder"
table InstallExecuteSequence | grep -qP '^RevokeTextfileFolder\tREMOVE="ALL" AND NOT UPGRADINGPRODUCTCODE\t' ||
  fail "the removal does not take the grant back"
echo "   the service plugcheck (manual, LocalService) and its event source in plugcheck-cli.exe's component"

echo "-- installing it under Wine"
export WINEDLLOVERRIDES="winemenubuilder.exe=d" # no menu entries on this machine
source tests/wine/wine-env.sh
template=$build/wine/lab-template
wine_env "$template"
wine_init_prefix
cp -a "$template" "$prefix"
export WINEPREFIX=$prefix
# The installer runs in an empty network namespace of its own: it needs no network.
wine_offline() {
  timeout 600 unshare --net bash -c 'status=0; wine "$@" || status=$?; wineserver -w; exit $status' wine "$@"
}
msiexec_offline() { wine_offline msiexec "$@"; }
reg_query() { wine_offline reg query "$@" 2>/dev/null | tr -d '\r'; }
msi_path="Z:${msi//\//\\}" # as Windows sees it; a path starting with / would be an option
# Another textfile folder than the default, with a space in its name.
msiexec_offline /i "$msi_path" /qn 'TEXTFILEDIR=C:\textfile inputs' || fail "msiexec /i failed"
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
service=$(reg_query 'HKLM\System\CurrentControlSet\Services\plugcheck')
# Windows Installer quotes the program's path; Wine's leaves it bare.
grep -qP '^\s*ImagePath\s+REG_(EXPAND_)?SZ\s+"?C:\\Program Files\\plugcheck\\plugcheck-cli\.exe"? --service --watch 30 --textfile "C:\\textfile inputs\\plugcheck\.prom"$' <<<"$service" ||
  fail "the service's command line is not the watch into C:\\textfile inputs:"$'\n'"$service"
grep -qP 'ObjectName\s+REG_SZ\s+NT AUTHORITY\\LocalService$' <<<"$service" || fail "the service's account is not LocalService"
grep -qP 'Start\s+REG_DWORD\s+0x3$' <<<"$service" || fail "the service is not started by hand"
source=$(reg_query 'HKLM\System\CurrentControlSet\Services\EventLog\Application\plugcheck')
grep -qP 'EventMessageFile\s+REG_(EXPAND_)?SZ\s+C:\\Program Files\\plugcheck\\plugcheck-cli.exe$' <<<"$source" ||
  fail "the event source's messages are not plugcheck-cli.exe's:"$'\n'"$source"
grep -qP 'TypesSupported\s+REG_DWORD\s+0x7$' <<<"$source" || fail "the event source's types are not 7"
[ -d "$prefix/drive_c/textfile inputs" ] || fail "the textfile folder C:\\textfile inputs was not made"
echo "   the service plugcheck: --watch 30 into C:\\textfile inputs, as LocalService, manual start; its event source"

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
[ -d "$prefix/drive_c/textfile inputs" ] || fail "the removal took the textfile folder, which is windows_exporter's"
echo "   no service, no event source; the textfile folder stays"
echo "msi_test: ok"
