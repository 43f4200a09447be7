#!/bin/bash
# Builds the Debian package in one command: installs what building it needs,
# builds k2convert_VERSION_ARCH.deb from a copy of the sources in build-deb/
# (dpkg-buildpackage writes its results beside the source folder) and checks
# it with lintian. Then install it with:
#   sudo apt install ./build-deb/k2convert_*.deb
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/install-deps.sh package
out=${K2_DEB_DIR:-$root/build-deb}
rm -rf "$out"
mkdir -p "$out/src"
# The sources without build trees, git's own files and installed test tools.
tar -C "$root" --exclude='./build*' --exclude='./obj-*' --exclude=./.git --exclude=./fuzz-out \
  --exclude='./tests/tools/*/node_modules' -cf - . | tar -C "$out/src" -xf -
(cd "$out/src" && dpkg-checkbuilddeps && dpkg-buildpackage -b -us -uc)
rm -rf "$out/src"
lintian --fail-on error --info "$out"/k2convert_*.changes
echo "build-deb.sh: $(ls "$out"/k2convert_*.deb | head -1)"
