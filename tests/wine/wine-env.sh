# Sourced by the Wine test scripts: the environment for running our Windows programs under Wine.
#   wine_env PREFIX      exports WINEPREFIX and friends, and prepares the qemu-user fix if needed
#   wine_init_prefix     creates the prefix once (wineboot), under a lock
# Needs bash.

wine_env_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

wine_env() {
  export WINEPREFIX
  WINEPREFIX=$(realpath -m "$1")
  export WINEARCH=win32
  export WINEDEBUG=${WINEDEBUG:--all}
  # No Mono or Gecko install dialogs; overrides given by the caller come on top.
  export WINEDLLOVERRIDES="mscoree,mshtml=${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"
  if ! wine --version >/dev/null 2>&1; then
    echo "wine: cannot start here ($(wine --version 2>&1 | tail -1))." >&2
    echo "wine: scripts/deps.sh installs wine32 and, where the machine cannot run 32-bit code, qemu-user for it." >&2
    return 2
  fi
  mkdir -p "$(dirname "$WINEPREFIX")"
  if grep -qs '^enabled' /proc/sys/fs/binfmt_misc/qemu-i386; then
    wine_qemu_fix || return
  fi
}

# 32-bit Wine under qemu-user needs qemu/TrapNumber.c preloaded. $LIB lets only the 32-bit
# processes load it; the 64-bit ones (shell scripts on the way) find an empty library.
wine_qemu_fix() {
  local dir
  dir=$(dirname "$WINEPREFIX")/preload
  (
    flock 9
    if [ ! -f "$dir/lib/i386-linux-gnu/libtrapnumber.so" ] ||
       [ "$wine_env_dir/qemu/TrapNumber.c" -nt "$dir/lib/i386-linux-gnu/libtrapnumber.so" ]; then
      mkdir -p "$dir/lib/i386-linux-gnu" "$dir/lib/x86_64-linux-gnu"
      gcc -m32 -O2 -fPIC -ffreestanding -fno-stack-protector -c "$wine_env_dir/qemu/TrapNumber.c" \
        -o "$dir/TrapNumber.o" &&
        ld -m elf_i386 -shared -o "$dir/lib/i386-linux-gnu/libtrapnumber.so" "$dir/TrapNumber.o" &&
        echo | gcc -x c -shared -o "$dir/lib/x86_64-linux-gnu/libtrapnumber.so" - ||
        { echo "wine: could not build the qemu-user fix" >&2; exit 1; }
    fi
  ) 9>"$dir.lock" || return
  export LD_PRELOAD="$dir/\$LIB/libtrapnumber.so${LD_PRELOAD:+:$LD_PRELOAD}"
}

wine_init_prefix() {
  (
    flock 9
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      wineboot -i >/dev/null 2>&1
      wineserver -w
      if [ ! -f "$WINEPREFIX/system.reg" ]; then
        echo "wine: wineboot did not create the prefix $WINEPREFIX" >&2
        exit 1
      fi
    fi
  ) 9>"$WINEPREFIX.lock"
}
