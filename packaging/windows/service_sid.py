#!/usr/bin/env python3
"""The SID of a service's own account, NT SERVICE\\<name>, as Windows derives it:
S-1-5-80- followed by the SHA-1 of the upper-cased service name in UTF-16LE, read as five
32-bit little-endian sub-authorities. The install grants the service's folder access to it
before the service exists, so it is computed here, from the name alone.

  service_sid.py NAME                  prints the SID
  service_sid.py --check WINNT_H       checks the computation against the TrustedInstaller
                                       sub-authorities in the Windows headers (winnt.h)
"""
import hashlib
import re
import struct
import sys


def service_sid(name):
    digest = hashlib.sha1(name.upper().encode("utf-16-le")).digest()
    return "S-1-5-80-" + "-".join(str(part) for part in struct.unpack("<5I", digest))


def check(winnt_h):
    text = open(winnt_h, encoding="utf-8", errors="replace").read()
    rids = [re.search(rf"#define\s+SECURITY_TRUSTED_INSTALLER_RID{i}\s+(\d+)", text) for i in range(1, 6)]
    if not all(rids):
        sys.exit(f"no SECURITY_TRUSTED_INSTALLER_RID1..5 in {winnt_h}")
    want = "S-1-5-80-" + "-".join(m.group(1) for m in rids)
    got = service_sid("TrustedInstaller")
    if got != want:
        sys.exit(f"NT SERVICE\\TrustedInstaller: computed {got}, the Windows headers say {want}")
    print(f"NT SERVICE\\TrustedInstaller is {got}, as winnt.h says")


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--check":
        check(sys.argv[2])
    elif len(sys.argv) == 2 and not sys.argv[1].startswith("-"):
        print(service_sid(sys.argv[1]))
    else:
        sys.exit(__doc__)
