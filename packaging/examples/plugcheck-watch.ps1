# plugcheck's watch as a Windows service, for windows_exporter's textfile collector.
# Run in an elevated PowerShell, as often as you like. The MSI installs the service "plugcheck"
# (manual start unless START says otherwise), which runs, as NT AUTHORITY\LocalService with its
# own SID (NT SERVICE\plugcheck),
#   plugcheck-cli.exe --service --watch 30 --textfile <textfile folder>\plugcheck.prom
# checking the link every 30 seconds and rewriting the metrics (plugcheck_link_up and the others)
# after each check; it may write that folder and nothing else. This script
#   - lets peers' probes and the echo in on UDP port 4000 (without the rule the census,
#     plugcheck_peers, reads 0), adding the firewall rule when it is not there yet,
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
# The program is the plugcheck-cli.exe beside this script's folder (the zip's folder, or the MSI's,
# whose examples sit below the programs), or else the one the MSI installed, wherever that is
# (its folder is in the registry). The watch binds UDP port 4000: this computer then runs no other
# plugcheck check (the window, check_plugcheck).

$TextfileDir = 'C:\Program Files\windows_exporter\textfile_inputs'

# $MyInvocation, not $PSScriptRoot: Windows 7's PowerShell 2.0 has no $PSScriptRoot.
$Program = Join-Path (Split-Path -Parent (Split-Path -Parent $MyInvocation.MyCommand.Path)) 'plugcheck-cli.exe'
if (-not (Test-Path -LiteralPath $Program)) {
    # A 32-bit MSI's key: under WOW6432Node on 64-bit Windows.
    $Program = 'HKLM:\SOFTWARE\WOW6432Node\plugcheck', 'HKLM:\SOFTWARE\plugcheck' |
        ForEach-Object { (Get-ItemProperty -Path $_ -Name InstallDir -ErrorAction SilentlyContinue).InstallDir } |
        Where-Object { $_ } | ForEach-Object { Join-Path $_ 'plugcheck-cli.exe' } |
        Where-Object { Test-Path -LiteralPath $_ } | Select-Object -First 1
    if (-not $Program) {
        throw 'plugcheck-cli.exe is neither beside this script''s folder nor installed by the MSI'
    }
}

# Once: netsh says "No rules match" and fails when there is none yet.
netsh advfirewall firewall show rule name="plugcheck" | Out-Null
if ($LASTEXITCODE -ne 0) {
    netsh advfirewall firewall add rule name="plugcheck" dir=in action=allow protocol=UDP localport=4000 | Out-Null
}

if (-not (Get-Service -Name plugcheck -ErrorAction SilentlyContinue)) {
    # What the MSI does: the service with its own SID (NT SERVICE\plugcheck), restarted after a
    # crash, the folder that SID may write, and the event source whose texts are in
    # plugcheck-cli.exe.
    $localService = New-Object System.Management.Automation.PSCredential('NT AUTHORITY\LocalService',
        (New-Object System.Security.SecureString))
    New-Service -Name plugcheck -DisplayName 'plugcheck link watch' -StartupType Manual `
        -BinaryPathName "`"$Program`" --service --watch 30 --textfile `"$TextfileDir\plugcheck.prom`"" `
        -Credential $localService | Out-Null
    sc.exe sidtype plugcheck unrestricted | Out-Null
    sc.exe failure plugcheck reset= 86400 actions= restart/10000/restart/30000/restart/60000 | Out-Null
    New-Item -ItemType Directory -Force -Path $TextfileDir | Out-Null
    icacls "$TextfileDir" /grant 'NT SERVICE\plugcheck:(OI)(CI)M' | Out-Null
    New-EventLog -LogName Application -Source plugcheck -MessageResourceFile $Program
}

# Started with Windows, once the network is up; and now.
sc.exe config plugcheck start= delayed-auto | Out-Null
Start-Service -Name plugcheck
Get-Service -Name plugcheck
