#!/usr/bin/env bash
# Configures and builds one flavour of the tree.
#   scripts/build.sh            release build with debug info in build/
#   scripts/build.sh asan       AddressSanitizer + UBSan in build-asan/
#   scripts/build.sh tsan       ThreadSanitizer in build-tsan/
#   scripts/build.sh fuzz       libFuzzer targets (clang) in build-fuzz/
set -euo pipefail
cd "$(dirname "$0")/.."

flavour=${1:-normal}
args=(-G Ninja -DQOR_WERROR=ON)
case "$flavour" in
  normal) dir=build ;;
  asan) dir=build-asan; args+=(-DQOR_SANITIZE=address -DCMAKE_BUILD_TYPE=Debug) ;;
  tsan) dir=build-tsan; args+=(-DQOR_SANITIZE=thread -DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
  fuzz) dir=build-fuzz; args+=(-DQOR_FUZZ=ON -DQOR_BUILD_TESTS=OFF -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++) ;;
  *) echo "usage: $0 [normal|asan|tsan|fuzz]" >&2; exit 2 ;;
esac

cmake -S . -B "$dir" "${args[@]}" >/dev/null
cmake --build "$dir" -j "$(nproc)"
echo "$dir"
