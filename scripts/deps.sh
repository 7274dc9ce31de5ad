#!/usr/bin/env bash
# Installs what building, running and testing plugcheck need on Debian 12, as root.
# Does nothing for packages that are already there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  qt6-base-dev libgl-dev
  iproute2 util-linux procps nftables iputils-arping time
  nlohmann-json3-dev
  xvfb xauth x11-utils xdotool python3-xlib
  dbus-daemon dbus-bin at-spi2-core python3-pyatspi
  python3-matplotlib
  g++-mingw-w64-i686 wine wine32
  clang libclang-rt-14-dev
  dpkg-dev devscripts file lintian desktop-file-utils appstream librsvg2-bin zip unzip
  wixl msitools icoutils
  nagios-nrpe-server nagios-nrpe-plugin prometheus-node-exporter prometheus icinga2-bin curl jq systemd acl
  debootstrap systemd-container
)

if [ "$(id -u)" -ne 0 ]; then
  echo "deps.sh: run as root (it installs Debian packages)" >&2
  exit 1
fi

# wine32 comes from the i386 architecture.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
  need_update=1
fi

missing=()
for p in "${packages[@]}"; do
  arch_p=$p
  [ "$p" = wine32 ] && arch_p=wine32:i386
  dpkg-query -W -f='${Status}' "$arch_p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ] || [ -n "${need_update:-}" ]; then
  echo "deps.sh: installing ${missing[*]:-nothing (package lists only)}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  [ ${#missing[@]} -gt 0 ] && apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Wine for the Windows tests is 32-bit. Some virtual machines cannot run 32-bit x86 code at all
# (no IA-32 compatibility mode): there wine32 runs under qemu-user, registered with binfmt_misc.
# Debian 12's qemu 7.2 cannot run Wine (it ignores MAP_FIXED_NOREPLACE), so it comes from
# bookworm-backports; tests/wine/qemu/TrapNumber.c makes up for what qemu still lacks.
if ! /lib/ld-linux.so.2 --version >/dev/null 2>&1; then
  echo "deps.sh: this machine cannot run 32-bit code; setting up qemu-user for wine32"
  export DEBIAN_FRONTEND=noninteractive
  qemu_version=$(dpkg-query -W -f='${Version}' qemu-user-static 2>/dev/null || true)
  if [ -z "$qemu_version" ] || dpkg --compare-versions "$qemu_version" lt 1:8; then
    qemu_release=()
    if grep -qs '^VERSION_CODENAME=bookworm' /etc/os-release; then
      if ! grep -rqs bookworm-backports /etc/apt/sources.list /etc/apt/sources.list.d/; then
        # Backports from the mirror this machine already takes bookworm from.
        mirror=$("$(dirname "$0")/debian-mirror" bookworm)
        printf '%s\n' "Types: deb" "URIs: $mirror" "Suites: bookworm-backports" \
          "Components: main" "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg" \
          >/etc/apt/sources.list.d/bookworm-backports.sources
      fi
      qemu_release=(-t bookworm-backports)
    fi
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${qemu_release[@]}" qemu-user-static >/dev/null
  fi
  mountpoint -q /proc/sys/fs/binfmt_misc || mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
  if [ ! -e /proc/sys/fs/binfmt_misc/qemu-i386 ]; then
    # i386 ELF executables; F: qemu is opened now, so it also works inside other namespaces.
    echo ':qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:/usr/bin/qemu-i386-static:F' \
      >/proc/sys/fs/binfmt_misc/register
  fi
  if ! /lib/ld-linux.so.2 --version >/dev/null 2>&1; then
    echo "deps.sh: 32-bit programs still do not run; the Windows tests will fail" >&2
    exit 1
  fi
fi
exit 0
