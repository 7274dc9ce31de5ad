#!/usr/bin/env python3
"""The built Windows programs as Windows will load them: the application manifest read back from
each .exe (wrestool) and parsed as XML, and the PE header and imports (objdump -p).

    exe_manifest_test.py OBJDUMP path/to/plugcheck.exe path/to/plugcheck-cli.exe

Both manifests: asInvoker, the supported-OS list from Vista to Windows 10/11, per-monitor DPI
awareness (PerMonitorV2 first, true/pm for the systems that read only dpiAware), no
activeCodePage (the probe is the computer name in the system's code page). plugcheck.exe also
asks for the common controls 6. The headers keep ASLR and DEP (0x140) and subsystem version 4.0
(a higher one widens the frame and shrinks a form stored by its outer size); the programs import
only Windows' own DLLs, and none of the DPI calls that older Windows lacks, which would keep them
from starting there: those are looked up at run time.
"""
import re
import subprocess
import sys
import xml.etree.ElementTree as ET

ASM_V1 = "urn:schemas-microsoft-com:asm.v1"
ASM_V3 = "urn:schemas-microsoft-com:asm.v3"
COMPATIBILITY = "urn:schemas-microsoft-com:compatibility.v1"
SETTINGS_2005 = "http://schemas.microsoft.com/SMI/2005/WindowsSettings"
SETTINGS_2016 = "http://schemas.microsoft.com/SMI/2016/WindowsSettings"

SUPPORTED_OS = {
    "{e2011457-1546-43c5-a5fe-008deee3d3f0}",  # Vista
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  # 7
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  # 8
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  # 8.1
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  # 10 and 11
}
WINDOWS_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "msvcrt.dll", "advapi32.dll", "ws2_32.dll"}
# Calls that Windows 7 or 8 lack: imported by name, they would stop the program from loading there.
NEWER_CALLS = {"GetDpiForWindow", "GetDpiForSystem", "GetDpiForMonitor", "SetProcessDpiAwarenessContext",
               "SetThreadDpiAwarenessContext", "SetProcessDpiAwareness", "EnableNonClientDpiScaling"}

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def manifest_of(exe):
    listing = subprocess.run(["wrestool", "-l", exe], check=True, capture_output=True, text=True).stdout
    manifests = [line for line in listing.splitlines() if "--type=24 " in line]
    check(len(manifests) == 1 and "--name=1 " in manifests[0],
          f"{exe}: one manifest, resource 1 of type 24 (wrestool -l: {manifests})")
    if not manifests:
        return None
    raw = subprocess.run(["wrestool", "-x", "--raw", "--type=24", "--name=1", exe], check=True,
                         capture_output=True).stdout
    try:
        return ET.fromstring(raw)
    except ET.ParseError as e:
        check(False, f"{exe}: the manifest is no well-formed XML ({e})")
        return None


def check_manifest(exe, root, common_controls):
    check(root.tag == f"{{{ASM_V1}}}assembly" and root.get("manifestVersion") == "1.0",
          f"{exe}: the root is an asm.v1 assembly of manifestVersion 1.0 ({root.tag})")

    levels = [e.get("level") for e in root.iter(f"{{{ASM_V3}}}requestedExecutionLevel")]
    check(levels == ["asInvoker"], f"{exe}: requestedExecutionLevel asInvoker ({levels})")
    path = [f"{{{ASM_V3}}}{tag}" for tag in ("trustInfo", "security", "requestedPrivileges", "requestedExecutionLevel")]
    check(root.find("/".join(path)) is not None, f"{exe}: requestedExecutionLevel sits in trustInfo/security")

    ids = {e.get("Id") for e in root.iter(f"{{{COMPATIBILITY}}}supportedOS")}
    check(ids == SUPPORTED_OS, f"{exe}: supportedOS from Vista to Windows 10/11 ({sorted(ids)})")

    settings = root.find(f"{{{ASM_V3}}}application/{{{ASM_V3}}}windowsSettings")
    check(settings is not None, f"{exe}: application/windowsSettings")
    if settings is not None:
        aware = settings.find(f"{{{SETTINGS_2005}}}dpiAware")
        awareness = settings.find(f"{{{SETTINGS_2016}}}dpiAwareness")
        check(aware is not None and aware.text.strip().lower() == "true/pm", f"{exe}: dpiAware true/pm")
        values = [v.strip() for v in awareness.text.split(",")] if awareness is not None else []
        check(values[:1] == ["PerMonitorV2"], f"{exe}: dpiAwareness PerMonitorV2 first ({values})")
    check(not any(e.tag.endswith("}activeCodePage") or e.tag == "activeCodePage" for e in root.iter()),
          f"{exe}: no activeCodePage")

    identities = [e.attrib for e in root.iter(f"{{{ASM_V1}}}assemblyIdentity")
                  if e.get("name") == "Microsoft.Windows.Common-Controls"]
    if common_controls:
        wanted = {"type": "win32", "version": "6.0.0.0", "publicKeyToken": "6595b64144ccf1df"}
        check(len(identities) == 1 and all(identities[0].get(k) == v for k, v in wanted.items()),
              f"{exe}: depends on the common controls 6 ({identities})")
        dependent = root.find(f"{{{ASM_V1}}}dependency/{{{ASM_V1}}}dependentAssembly/{{{ASM_V1}}}assemblyIdentity")
        check(dependent is not None and dependent.get("name") == "Microsoft.Windows.Common-Controls",
              f"{exe}: the common controls in dependency/dependentAssembly")
    else:
        check(not identities, f"{exe}: no common controls for a console program")


def check_header(objdump, exe):
    dump = subprocess.run([objdump, "-p", exe], check=True, capture_output=True, text=True).stdout
    fields = dict(re.findall(r"^(\w+)\s+([0-9A-Fa-f]+)\b", dump, re.MULTILINE))
    check(fields.get("DllCharacteristics") == "00000140",
          f"{exe}: DllCharacteristics 0x140, ASLR and DEP ({fields.get('DllCharacteristics')})")
    version = (fields.get("MajorSubsystemVersion"), fields.get("MinorSubsystemVersion"))
    check(version == ("4", "0"), f"{exe}: subsystem version 4.0 ({version})")
    dlls = {name.lower() for name in re.findall(r"^\s*DLL Name: (\S+)", dump, re.MULTILINE)}
    check(dlls and dlls <= WINDOWS_DLLS, f"{exe}: imports only Windows' own DLLs ({sorted(dlls)})")
    imported = set(re.findall(r"^\s+[0-9a-f]+\s+\d+\s+(\w+)\s*$", dump, re.MULTILINE))
    check(imported and not imported & NEWER_CALLS,
          f"{exe}: no call that older Windows lacks in the imports ({sorted(imported & NEWER_CALLS)})")


def main(argv):
    if len(argv) != 4:
        print(__doc__.strip().splitlines()[3].strip(), file=sys.stderr)
        return 2
    objdump, gui, cli = argv[1:]
    for exe, common_controls in ((gui, True), (cli, False)):
        manifest = manifest_of(exe)
        if manifest is not None:
            check_manifest(exe, manifest, common_controls)
        check_header(objdump, exe)
    for failure in failures:
        print("FAIL:", failure)
    if not failures:
        print("both manifests and headers as Windows should find them")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
