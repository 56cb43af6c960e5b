#!/usr/bin/env bash
# Builds the project's Debian package: a release build in build-deb/ for
# installation under /usr, packed by CPack (cpack -G DEB), checked by lintian
# when it is installed. Prints the path of the .deb on stdout.
#   scripts/package.sh
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/bootstrap.sh
dir=build-deb
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DQOR_WERROR=ON -DQOR_BUILD_TESTS=OFF >/dev/null
cmake --build "$dir" -j "$(nproc)" >/dev/null
rm -f "$dir"/package/*.deb
cpack -G DEB --config "$dir/CPackConfig.cmake" -B "$PWD/$dir/package" >/dev/null
deb=$(find "$dir/package" -maxdepth 1 -name '*.deb')
if command -v lintian >/dev/null; then
  lintian --fail-on error "$deb" >&2
else
  echo "package: lintian is not installed; the package was not checked" >&2
fi
echo "$deb"
