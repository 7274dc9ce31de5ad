# plugcheck's watch for windows_exporter's textfile collector, started with Windows.
# Run once in an elevated PowerShell. It lets peers' probes and the echo in on UDP port 4000 and
# registers a task that starts at boot, as SYSTEM, and runs
#   plugcheck-cli.exe --watch 30 --textfile <windows_exporter's textfile folder>\plugcheck.prom
# which checks the link every 30 seconds and rewrites the metrics (plugcheck_link_up and the
# others) after each check. windows_exporter then serves them with its own (its textfile
# collector is on by default). Stopping the task ends the watch at once, without the chance to
# remove its file: alert on plugcheck_last_check_timestamp_seconds growing old.
#
# The path is where the MSI installs plugcheck on 64-bit Windows; on 32-bit Windows it is
# C:\Program Files\plugcheck, and from the zip wherever you unpacked it. The watch binds UDP
# port 4000: this computer then runs no other plugcheck check (the window, check_plugcheck).

$Program = 'C:\Program Files (x86)\plugcheck\plugcheck-cli.exe'
$Textfile = 'C:\Program Files\windows_exporter\textfile_inputs\plugcheck.prom'

netsh advfirewall firewall add rule name="plugcheck" dir=in action=allow protocol=UDP localport=4000

$action = New-ScheduledTaskAction -Execute $Program -Argument "--watch 30 --textfile `"$Textfile`""
$trigger = New-ScheduledTaskTrigger -AtStartup
$principal = New-ScheduledTaskPrincipal -UserId 'SYSTEM' -LogonType ServiceAccount
# No time limit (the default stops a task after three days), and a restart if it fails.
$settings = New-ScheduledTaskSettingsSet -ExecutionTimeLimit ([TimeSpan]::Zero) `
    -RestartCount 999 -RestartInterval (New-TimeSpan -Minutes 1) -AllowStartIfOnBatteries `
    -DontStopIfGoingOnBatteries
Register-ScheduledTask -TaskName 'plugcheck watch' -Action $action -Trigger $trigger `
    -Principal $principal -Settings $settings -Force
Start-ScheduledTask -TaskName 'plugcheck watch'
