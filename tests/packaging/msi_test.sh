#!/usr/bin/env bash
# The Windows installer as an admin deploys it: makes plugcheck-<version>-win32.msi and the zip
# with CPack from a built win32 folder, checks SHA256SUMS and the MSI's tables (msiinfo), then,
# under Wine in a private copy of the test prefix: installs it per machine (msiexec /i /qn),
# checks that Program Files holds what the zip holds and that the watch's service and event
# source are registered, runs the installed plugcheck-cli.exe inside a private lab
# (tests/wine/wine-lab; never on this machine's network), and removes it (msiexec /x /qn): no
# file, shortcut, service or registry key may be left behind, and the textfile folder stays.
# Then upgrades, inside lab host a with a persistent wine server (the service runs meanwhile):
# the same MSI at a lower version installed with START=auto (running, automatic start), this
# version over it (running, automatic, its file rewritten, one product), a repair (the same), a
# rebuild of this
# version over that (another product code: still one product), the removal, and a first
# install with START=delayed.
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
# Rows only, without CR; from the work folder, where msiinfo writes a binary column's streams.
table() { (cd "$work" && msiinfo export "$msi" "$1") | tail -n +4 | tr -d '\r'; }
upgrade_code=$(grep -o 'UpgradeCode="[^"]*"' packaging/windows/plugcheck.wxs | cut -d'"' -f2)
[ -n "$upgrade_code" ] || fail "no UpgradeCode in packaging/windows/plugcheck.wxs"
# Major upgrade: every older version is found and removed, a newer one stops the install.
# 513: VersionMaxInclusive (0x200) with migrated features (1): a rebuild of this version too.
table Upgrade | grep -qP "^\\{$upgrade_code\\}\t\t$version\t\t513\t\tWIX_UPGRADE_DETECTED$" ||
  fail "the Upgrade table does not replace versions up to $version:"$'\n'"$(table Upgrade)"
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
# The grant goes to the service's own SID (NT SERVICE\plugcheck), and the removal takes back
# that grant only.
sid=$(python3 packaging/windows/service_sid.py plugcheck)
icacls='"[SystemFolder]icacls.exe" "[TEXTFILEDIR]."'
for row in "GrantTextfileFolder	3106	SystemFolder	$icacls /grant *$sid:(OI)(CI)M" \
           "GrantTextfileFolderRollback	3426	SystemFolder	$icacls /remove:g *$sid" \
           "RevokeTextfileFolder	3170	SystemFolder	$icacls /remove:g *$sid"; do
  table CustomAction | grep -qxF "$row	" || fail "no custom action $row:"$'\n'"$(table CustomAction)"
done
! table CustomAction | grep -q 'S-1-5-19' || fail "a custom action still names LocalService (S-1-5-19)"
table InstallExecuteSequence | grep -qP '^RevokeTextfileFolder\tREMOVE="ALL" AND NOT UPGRADINGPRODUCTCODE\t' ||
  fail "the removal does not take the grant back"
# Its own SID (5: SERVICE_CONFIG_SERVICE_SID_INFO, 1: unrestricted) and restarts after a crash
# (1: restart, after 10, 30, then 60 s; the count reset after a day), at install and repair (5).
table MsiServiceConfig | grep -qxF "WatchServiceSid	plugcheck	5	5	1	$cli_component" ||
  fail "the service gets no SID type:"$'\n'"$(table MsiServiceConfig)"
table MsiServiceConfigFailureActions | grep -qxF "WatchServiceRestart	plugcheck	5	86400			1[~]1[~]1	10000[~]30000[~]60000	$cli_component" ||
  fail "the service is not restarted after a crash:"$'\n'"$(table MsiServiceConfigFailureActions)"
msiinfo suminfo "$msi" | grep -qx 'Version: 500 (1f4)' || fail "the package does not ask for Windows Installer 5.0"
# The start type: START at a first install (secure, checked), the service's own across upgrades.
table Property | grep -qx $'START\tmanual' || fail "START does not default to manual"
table Property | grep -qP '^SecureCustomProperties\t(.*;)?START(;|$)' || fail "START is not a secure property"
table Binary | grep -qP '^ServiceSetup\t' || fail "no plugcheck-service-setup.exe in the Binary table"
for row in "SaveWatchState	66	ServiceSetup	save" "SaveWatchStateInScript	3138	ServiceSetup	save keep" \
           "SaveWatchStateInScriptRollback	3394	ServiceSetup	restore" "RestoreWatchState	3074	ServiceSetup	restore [START]" \
           "BadStart	19		START must be auto, delayed or manual, not [START]"; do
  table CustomAction | grep -qxF "$row	" || fail "no custom action $row:"$'\n'"$(table CustomAction)"
done
# In this order: refuse a bad START, record before the older version goes (at once, then in the
# script, whose rollback puts the state back), configure and restore once the service is installed.
order=$(table InstallExecuteSequence | sort -t$'\t' -k3 -n | cut -f1 |
  grep -xE 'BadStart|SaveWatchState.*|InstallInitialize|RemoveExistingProducts|InstallServices|MsiConfigureServices|StartServices|RestoreWatchState' | paste -sd' ')
[ "$order" = "BadStart SaveWatchState InstallInitialize SaveWatchStateInScriptRollback SaveWatchStateInScript RemoveExistingProducts InstallServices MsiConfigureServices StartServices RestoreWatchState" ] ||
  fail "the service's actions are in the order $order"
table InstallExecuteSequence | grep -qxF $'MsiConfigureServices\tVersionMsi >= "5.00"\t5850' || fail "MsiConfigureServices is not sequenced"
for file in prometheus-plugcheck-rules.yml plugcheck-runbook.md nsclient-plugcheck.ini plugcheck-watch.ps1; do
  table File | cut -f3 | grep -q "|$file\$\|^$file\$" || fail "the MSI does not carry examples\\$file"
done
echo "   the service plugcheck (manual unless START, LocalService with its own SID $sid, restarted"
echo "   after a crash) and its event source in plugcheck-cli.exe's component; the examples"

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
reg_query 'HKLM\Software\plugcheck' | grep -qP '^\s*InstallDir\s+REG_SZ\s+C:\\Program Files\\plugcheck\\$' ||
  fail "the registry does not say where the programs are (InstallDir)"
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

echo "-- upgrades, in lab host a"
# The same MSI at a lower version stands in for the release before: what counts is what this
# version's install does to an installed one, and the lower one's removal is the same as a
# released one's.
old_version=1.0.0
[ "$version" != "$old_version" ] || old_version=0.9.0
(cd "$build" && timeout 300 cpack -G External -D CPACK_PACKAGE_VERSION=$old_version \
   -D CPACK_PACKAGE_FILE_NAME=plugcheck-$old_version-win32 -B "$work/old" >"$work/cpack-old.log") ||
  { cat "$work/cpack-old.log" >&2; fail "cpack of $old_version failed"; }
# A rebuild of this version: another product code.
(cd "$build" && timeout 300 cpack -G External -B "$work/again" >"$work/cpack-again.log") ||
  { cat "$work/cpack-again.log" >&2; fail "cpack of the rebuild failed"; }
old_msi=$work/old/plugcheck-$old_version-win32.msi
again_msi=$work/again/$name.msi
again_code=$(msiinfo export "$again_msi" Property | tr -d '\r' | sed -n 's/^ProductCode\t//p')
[ -f "$old_msi" ] && [ -n "$again_code" ] && [ "$again_code" != "$product_code" ] ||
  fail "no lower version, or a rebuild with the same product code"
lab=scripts/lab
labname=mu$$-$RANDOM
upgrade_prefix=$build/wine/msi-upgrade-$$
trap 'WINEPREFIX=$upgrade_prefix timeout 60 "$lab" exec "$labname" a wineserver -k </dev/null >/dev/null 2>&1 || true
      pids=$(ip netns pids "$labname-a" 2>/dev/null || true); [ -n "$pids" ] && kill -KILL $pids 2>/dev/null || true
      "$lab" down "$labname" >/dev/null 2>&1 || true; rm -rf "$work" "$prefix" "$upgrade_prefix"' EXIT
"$lab" up "$labname" >/dev/null
machine_ns=$(stat -L -c %i /proc/1/ns/net 2>/dev/null || stat -L -c %i /proc/self/ns/net)
[ "$(stat -L -c %i "/run/netns/$labname-a")" != "$machine_ns" ] || fail "host a is this machine's namespace; refusing"
cp -a "$template" "$upgrade_prefix"
export WINEPREFIX=$upgrade_prefix
in_a() { timeout 600 "$lab" exec "$labname" a "$@" </dev/null; }
# Persistent: the service control manager, and the service with it, outlive each msiexec.
in_a wineserver -p >/dev/null 2>&1 || fail "the wine server did not start in host a"
msiexec_a() { in_a env WINEDEBUG=err+msi wine msiexec "$@" >"$work/msiexec.log" 2>&1 || { tail -20 "$work/msiexec.log" >&2; return 1; }; }
state() { in_a wine sc query plugcheck 2>/dev/null | tr -d '\r' | sed -n 's/^ *STATE *: [0-9]* *\([A-Z_]*\).*/\1/p'; }
start_type() { in_a wine reg query 'HKLM\System\CurrentControlSet\Services\plugcheck' /v Start 2>/dev/null |
  tr -d '\r' | sed -n 's/.*REG_DWORD *//p'; }
running() { # a watchdog, not a timing claim: the first verdict takes a check
  for _ in $(seq 1 120); do [ "$(state)" = RUNNING ] && return 0; sleep 0.5; done
  fail "the service is $(state) after $1, not RUNNING"
}
# The registry through reg.exe: the persistent wine server writes its files only now and then.
uninstall='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
products() { in_a wine reg query "$uninstall" /s 2>/dev/null | tr -d '\r' | grep -cP '^\s*DisplayName\s+REG_SZ\s+plugcheck$' || true; }
has_key() { in_a wine reg query "$1" >/dev/null 2>&1; }
cli=$upgrade_prefix/drive_c/Program\ Files/plugcheck/plugcheck-cli.exe

msiexec_a /i "Z:${old_msi//\//\\}" /qn START=nonsense 2>/dev/null && fail "START=nonsense was accepted"
grep -q 'action L"BadStart" returned 1603' "$work/msiexec.log" || fail "START=nonsense was not refused by BadStart"
[ ! -e "$cli" ] || fail "START=nonsense installed something"
msiexec_a /i "Z:${old_msi//\//\\}" /qn START=auto || fail "msiexec /i $old_version START=auto failed"
running "a first install with START=auto"
[ "$(start_type)" = 0x2 ] || fail "START=auto left the start type $(start_type)"
# A mark that only a file written anew loses. Its inode number tells nothing: ext4 may give the
# new file the number that the old one freed.
touch -d '2001-02-03 04:05:06 UTC' "$cli"
marked=$(stat -c %Y "$cli")
echo "   $old_version with START=auto: RUNNING, automatic start"
# A mark that only a service deleted and installed anew loses: then the running state and the
# start type after the upgrade are the restored ones, not the old service's left in place.
service_key='HKLM\System\CurrentControlSet\Services\plugcheck'
in_a wine reg add "$service_key" /v DisplayName /d 'left in place' /f >/dev/null 2>&1 || fail "could not mark the service"

msiexec_a /i "$msi_path" /qn || fail "msiexec /i $version over $old_version failed"
running "the upgrade to $version"
in_a wine reg query "$service_key" /v DisplayName 2>/dev/null | tr -d '\r' | grep -q 'plugcheck link watch$' ||
  fail "the upgrade did not install the service anew"
[ "$(start_type)" = 0x2 ] || fail "the upgrade left the start type $(start_type), not automatic (0x2)"
[ "$(stat -c %Y "$cli")" != "$marked" ] && cmp -s "$cli" "$work/zip/$name/plugcheck-cli.exe" ||
  fail "the upgrade did not write plugcheck-cli.exe anew"
[ "$(products)" = 1 ] || fail "$(products) products named plugcheck after the upgrade"
has_key "$uninstall\\$product_code" || fail "the upgrade's product $product_code is not the one installed"
! has_key 'HKLM\Software\plugcheck\Setup' || fail "the service's recorded state was left behind"
echo "   $version over it: RUNNING, automatic start, plugcheck-cli.exe written anew, one product"
msiexec_a /i "$msi_path" /qn REINSTALL=ALL REINSTALLMODE=vomus || fail "the repair (REINSTALL=ALL) failed"
running "a repair"
[ "$(start_type)" = 0x2 ] || fail "the repair left the start type $(start_type)"
echo "   repaired: RUNNING, automatic start"

in_a wine sc stop plugcheck >/dev/null 2>&1 || true
for _ in $(seq 1 60); do [ "$(state)" = STOPPED ] && break; sleep 0.5; done
msiexec_a /i "Z:${again_msi//\//\\}" /qn || fail "msiexec /i of the rebuild failed"
[ "$(products)" = 1 ] || fail "$(products) products named plugcheck after the rebuild of $version"
has_key "$uninstall\\$again_code" || fail "the rebuild did not replace $product_code"
[ "$(state)" = STOPPED ] || fail "a stopped service is $(state) after the rebuild's install"
[ "$(start_type)" = 0x2 ] || fail "the rebuild left the start type $(start_type)"
echo "   a rebuild of $version over it: one product, the service still stopped and automatic"

msiexec_a /x "Z:${again_msi//\//\\}" /qn || fail "msiexec /x of the rebuild failed"
[ -z "$(state)" ] || fail "the service is still there ($(state)) after the removal"
[ "$(products)" = 0 ] || fail "$(products) products named plugcheck after the removal"
echo "   removed: no service, no product"

# Wine refuses the delay itself (docs/windows.md): automatic start, and running.
msiexec_a /i "$msi_path" /qn START=delayed || fail "msiexec /i START=delayed failed"
running "a first install with START=delayed"
[ "$(start_type)" = 0x2 ] || fail "START=delayed left the start type $(start_type)"
msiexec_a /x "$msi_path" /qn || fail "msiexec /x after START=delayed failed"
[ -z "$(state)" ] || fail "the service is still there ($(state)) after the removal"
echo "   START=delayed: RUNNING, automatic start; removed"
echo "msi_test: ok"
