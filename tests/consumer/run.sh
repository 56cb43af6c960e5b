#!/usr/bin/env bash
# Installs the build into a scratch prefix, builds the consumer against it
# both ways, and runs it.
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" >/dev/null
libdir=$(find "$work/prefix" -name 'libqorcom.so.1' -printf '%h\n' | head -1)
PKG_CONFIG_PATH="$libdir/pkgconfig" cmake -S "$(dirname "$0")" -B "$work/build" \
  -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/build" >/dev/null
LD_LIBRARY_PATH="$libdir" "$work/build/consumer_cmake"
LD_LIBRARY_PATH="$libdir" "$work/build/consumer_pkgconfig"
