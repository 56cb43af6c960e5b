#!/usr/bin/env bash
# The project as users get it, and programs outside the tree built against
# it, run against the simulated remote.
#
#   run.sh installed BUILD   cmake --install into a scratch prefix
#   run.sh package BUILD     the Debian package (cpack -G DEB), unpacked, and
#                            lintian's verdict on it when lintian is installed
#
# Exits 77 (skipped) when a tool the package needs is not installed.
set -euo pipefail
mode=$1
build=$(cd "$2" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

case "$mode" in
  installed)
    prefix=$work/prefix
    cmake --install "$build" --prefix "$prefix" >/dev/null
    ;;
  package)
    for tool in cpack dpkg-deb dpkg-shlibdeps; do
      command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed (Debian package dpkg-dev)"; exit 77; }
    done
    cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/deb" >"$work/cpack.log" 2>&1 ||
      { cat "$work/cpack.log"; fail "cpack -G DEB"; }
    deb=$(find "$work/deb" -maxdepth 1 -name '*.deb')
    [[ -n "$deb" ]] || fail "cpack made no .deb"
    echo "== $(basename "$deb")"
    dpkg-deb -f "$deb" Package Version Architecture Depends Recommends
    echo "== files"
    dpkg-deb -c "$deb" | awk '{print $1, $6, $7, $8}'
    dpkg-deb -x "$deb" "$work/root"
    # Every library the package's programs and libraries need comes from a
    # package it depends on.
    depends=$(dpkg-deb -f "$deb" Depends)
    needed=$(find "$work/root" -type f -exec sh -c 'objdump -p "$1" 2>/dev/null' sh {} \; | awk '/NEEDED/ {print $2}' | sort -u)
    while read -r soname; do
      case "$soname" in
        libc.so.* | libm.so.*) package=libc6 ;;
        libstdc++.so.*) package=libstdc++6 ;;
        libgcc_s.so.*) package=libgcc-s1 ;;
        libz.so.*) package=zlib1g ;;
        libusb-1.0.so.*) package=libusb-1.0-0 ;;
        libhidapi-hidraw.so.*) package=libhidapi-hidraw0 ;;
        libQt6*.so.6)
          # libQt6Widgets.so.6 comes from libqt6widgets6, and so on.
          module=${soname#libQt6}
          package=libqt6$(tr '[:upper:]' '[:lower:]' <<<"${module%%.so.6}")6
          ;;
        libqorcom.so.*) continue ;;
        *) fail "unexpected library $soname: add it here" ;;
      esac
      [[ " $depends" == *" $package "* ]] || fail "$soname is needed but Depends lacks $package: $depends"
    done <<<"$needed"
    prefix=$work/root/usr
    if command -v lintian >/dev/null; then
      echo "== lintian"
      # Errors fail the test; warnings and the rest are shown.
      lintian --fail-on error --display-info "$deb" || fail "lintian reports errors"
    else
      echo "== lintian is not installed (Debian package lintian): not run"
    fi
    ;;
  *) fail "usage: run.sh installed|package BUILD" ;;
esac

# What every installation must hold.
libdir=$(dirname "$(find "$prefix" -name 'libqorcom.so.1' | head -1)")
[[ "$libdir" != . ]] || fail "no libqorcom.so.1 under $prefix"
objdump -p "$libdir/libqorcom.so.1" | grep -q 'SONAME *libqorcom.so.1$' || fail "libqorcom.so.1 has no SONAME libqorcom.so.1"
for file in bin/qortool bin/qorimage bin/flashkeel-pack bin/qorsim include/qorcom.h \
  lib/udev/rules.d/70-qorcom-remotes.rules share/doc/qorcom/copyright; do
  [[ -e "$prefix/$file" ]] || fail "$file is not installed"
done
for file in libqorcom.so pkgconfig/qorcom.pc cmake/qorcom/qorcomConfig.cmake qorcom/libqorusbinstall.so; do
  [[ -e "$libdir/$file" ]] || fail "$libdir/$file is not installed"
done
for program in qortool qorimage flashkeel-pack qorsim; do
  compgen -G "$prefix/share/man/man1/$program.1*" >/dev/null || fail "no man page for $program"
done
cmp -s "$prefix/lib/udev/rules.d/70-qorcom-remotes.rules" "$build/70-qorcom-remotes.rules" ||
  fail "the installed udev rules are not the built ones"
exports=$(nm -D --defined-only "$libdir/qorcom/libqorusbinstall.so" | awk '{print $3}')
[[ "$exports" == install ]] || fail "libqorusbinstall.so exports: $exports"

# The consumers, both the library's example program (examples/remote_info.c):
# one built with pkg-config on the compiler's command line, one with
# find_package(qorcom).
example=$here/../../examples/remote_info.c
export PKG_CONFIG_PATH=$libdir/pkgconfig
# shellcheck disable=SC2046
cc -Wall -Wextra -Werror -o "$work/consumer_pkgconfig" "$example" $(pkg-config --cflags --libs qorcom)
cmake -S "$here" -B "$work/build" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/build" >/dev/null

# Against the installed qorsim as a remote on its own USB driver.
export QORCOM_SIM_DIR=$work/usb QORCOM_TIME_SCALE=0.1
mkdir -p "$QORCOM_SIM_DIR"
"$prefix/bin/qorsim" --pipe --product Consumer --battery 77 >"$work/qorsim.out" &
pids+=($!)
for _ in $(seq 200); do [[ -s "$work/qorsim.out" ]] && break; sleep 0.05; done
[[ -s "$work/qorsim.out" ]] || fail "qorsim did not start"
echo "== consumers"
expected=$'PID: Consumer\nBattery level: 77'
# Port 1, device type 6: the remote on its own USB driver.
out=$(LD_LIBRARY_PATH=$libdir "$work/consumer_pkgconfig" 1 6) || fail "the pkg-config consumer failed"
[[ "$out" == "$expected" ]] || fail "the pkg-config consumer printed: $out"
out=$("$work/build/consumer_cmake" 1 6) || fail "the CMake consumer failed"
[[ "$out" == "$expected" ]] || fail "the CMake consumer printed: $out"
echo "$out"
