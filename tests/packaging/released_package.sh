#!/usr/bin/env bash
# The plugcheck-cli package of the last release, 1.0.0, for the upgrade tests: built from that
# release's commit, with its own unit and maintainer scripts (in a real upgrade the old package's
# prerm and postrm run too), and kept in BUILD_DIR/released-1.0.0, so that it is built once per
# build folder (about 25 s on 2 cores: the tests and the bench are left out). Prints its path.
# Without that commit in the clone (a shallow one; git fetch --unshallow brings it), it says so
# and makes a stand-in from BUILD_DIR's own package with the version rewritten to 1.0.0: that
# upgrade runs the new package's scripts, not the old ones', and tests less.
#   tests/packaging/released_package.sh BUILD_DIR
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:?usage: released_package.sh BUILD_DIR}" && pwd)
version=1.0.0
commit=640719a1b448fbcb292690128434263f274beccd # the last commit of 1.0.0
out=$build/released-$version
deb=$out/plugcheck-cli_${version}_$(dpkg --print-architecture).deb

if [ ! -e "$deb" ]; then
  if ! git -C "$top" cat-file -e "$commit^{commit}" 2>/dev/null; then
    echo "released_package: commit $commit ($version) is not in this clone (git fetch --unshallow):" \
      "a stand-in of version $version made from this build's package, with this build's scripts" >&2
    current=$(ls "$build"/plugcheck-cli_*.deb)
    stand_in=$build/released-stand-in
    rm -rf "$stand_in" && mkdir -p "$stand_in"
    dpkg-deb -R "$current" "$stand_in/tree"
    sed -i "s/^Version: .*/Version: $version/" "$stand_in/tree/DEBIAN/control"
    dpkg-deb -b --root-owner-group "$stand_in/tree" "$stand_in/${deb##*/}" >/dev/null
    rm -rf "$stand_in/tree"
    echo "$stand_in/${deb##*/}"
    exit 0
  fi
  rm -rf "$out"
  mkdir -p "$out/src"
  git -C "$top" archive "$commit" | tar -x -C "$out/src"
  if ! { cmake -S "$out/src" -B "$out/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPLUGCHECK_TESTS=OFF &&
         cmake --build "$out/build" &&
         (cd "$out/build" && cpack -G DEB -D CPACK_COMPONENTS_ALL=cli); } >"$out/build.log" 2>&1; then
    tail -20 "$out/build.log" >&2
    echo "released_package: building $version failed (the whole log: $out/build.log)" >&2
    exit 1
  fi
  mv "$out/build/$(basename "$deb")" "$deb"
  rm -rf "$out/src" "$out/build"
fi
echo "$deb"
