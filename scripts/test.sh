#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite.
#   scripts/test.sh [normal|asan|tsan] [extra ctest arguments]
set -euo pipefail
cd "$(dirname "$0")/.."

flavour=${1:-normal}
shift || true
bash scripts/bootstrap.sh
bash scripts/build.sh "$flavour" >/dev/null
dir=build
[[ "$flavour" == normal ]] || dir=build-$flavour
cd "$dir"
ctest --output-on-failure --no-tests=error -j "$(nproc)" "$@"
