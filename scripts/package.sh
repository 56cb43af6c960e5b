#!/usr/bin/env bash
# Builds the project's Debian package: an optimised build in build-deb/ for
# installation under /usr, packed by CPack (cpack -G DEB), checked by lintian
# when it is installed. Prints the path of the .deb on stdout.
#   scripts/package.sh
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/bootstrap.sh
dir=build-deb
# Debian's hardening flags, as a Debian package build uses them (the cache of
# an existing build-deb/ keeps the flags it was configured with).
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cppflags=$(dpkg-buildflags --get CPPFLAGS)
CFLAGS="$(dpkg-buildflags --get CFLAGS) $cppflags"
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $cppflags"
LDFLAGS=$(dpkg-buildflags --get LDFLAGS)
export CFLAGS CXXFLAGS LDFLAGS
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
  -DQOR_WERROR=ON -DQOR_BUILD_TESTS=OFF >/dev/null
# RelWithDebInfo (-O2): GCC 12 at -O3 reports false -Wrestrict faults in
# std::string code; CPack strips the debug information.
cmake --build "$dir" -j "$(nproc)" >"$dir/build.log" 2>&1 || { tail -n 30 "$dir/build.log" >&2; exit 1; }
rm -f "$dir"/package/*.deb
cpack -G DEB --config "$dir/CPackConfig.cmake" -B "$PWD/$dir/package" >/dev/null
deb=$(find "$dir/package" -maxdepth 1 -name '*.deb')
if command -v lintian >/dev/null; then
  lintian --fail-on error "$deb" >&2
else
  echo "package: lintian is not installed; the package was not checked" >&2
fi
echo "$deb"
