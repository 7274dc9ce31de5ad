#!/usr/bin/env bash
# The plugcheck-cli package of the last release, 1.0.0, for the upgrade tests: built from that
# release's commit, with its own unit and maintainer scripts (in a real upgrade the old package's
# prerm and postrm run too), and kept in BUILD_DIR/released-1.0.0, so that it is built once per
# build folder (about 25 s on 2 cores: the tests and the bench are left out). Prints its path.
# Without that commit in the clone (a shallow one: git fetch --unshallow), it says so and fails.
#   tests/packaging/released_package.sh BUILD_DIR
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:?usage: released_package.sh BUILD_DIR}" && pwd)
version=1.0.0
commit=640719a1b448fbcb292690128434263f274beccd # the last commit of 1.0.0
out=$build/released-$version
deb=$out/plugcheck-cli_${version}_$(dpkg --print-architecture).deb

if [ ! -e "$deb" ]; then
  git -C "$top" cat-file -e "$commit^{commit}" 2>/dev/null || {
    echo "released_package: commit $commit ($version) is not in this clone (git fetch --unshallow)" >&2
    exit 1
  }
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
