# plugcheck's watch as a Windows service, for windows_exporter's textfile collector.
# Run once in an elevated PowerShell. The MSI installs the service "plugcheck" (manual start),
# which runs, as NT AUTHORITY\LocalService,
#   plugcheck-cli.exe --service --watch 30 --textfile <textfile folder>\plugcheck.prom
# checking the link every 30 seconds and rewriting the metrics (plugcheck_link_up and the others)
# after each check; it may write that folder and nothing else. This script
#   - lets peers' probes and the echo in on UDP port 4000 (without the rule the census,
#     plugcheck_peers, reads 0),
#   - registers the service as the MSI does, for a copy unpacked from the zip,
#   - starts the service now and with Windows from then on.
# Stopping the service ends the watch, which removes its file. Its changes go to the Application
# event log, source "plugcheck": Get-WinEvent -ProviderName plugcheck -MaxEvents 20
#
# windows_exporter serves the file only with its textfile collector on, which it is not by
# default: install it with ENABLED_COLLECTORS="[defaults],textfile" (its MSI), or run it with
#   --collectors.enabled "[defaults],textfile"
# It reads textfile_inputs beside it, or the folder --collector.textfile.directories names
# (--collector.textfile.directory in older releases): keep $TextfileDir the same.
#
# $Program is where the MSI installs plugcheck on 64-bit Windows; on 32-bit Windows it is
# C:\Program Files\plugcheck, and from the zip wherever you unpacked it. The watch binds UDP
# port 4000: this computer then runs no other plugcheck check (the window, check_plugcheck).

$Program = 'C:\Program Files (x86)\plugcheck\plugcheck-cli.exe'
$TextfileDir = 'C:\Program Files\windows_exporter\textfile_inputs'

netsh advfirewall firewall add rule name="plugcheck" dir=in action=allow protocol=UDP localport=4000

if (-not (Get-Service -Name plugcheck -ErrorAction SilentlyContinue)) {
    # What the MSI does: the folder that LocalService (S-1-5-19) may write, the service, and the
    # event source whose texts are in plugcheck-cli.exe.
    New-Item -ItemType Directory -Force -Path $TextfileDir | Out-Null
    icacls "$TextfileDir" /grant '*S-1-5-19:(OI)(CI)M' | Out-Null
    $localService = New-Object System.Management.Automation.PSCredential('NT AUTHORITY\LocalService',
        (New-Object System.Security.SecureString))
    New-Service -Name plugcheck -DisplayName 'plugcheck link watch' -StartupType Manual `
        -BinaryPathName "`"$Program`" --service --watch 30 --textfile `"$TextfileDir\plugcheck.prom`"" `
        -Credential $localService | Out-Null
    New-EventLog -LogName Application -Source plugcheck -MessageResourceFile $Program
}

# Started with Windows, once the network is up; and now.
sc.exe config plugcheck start= delayed-auto | Out-Null
Start-Service -Name plugcheck
Get-Service -Name plugcheck
