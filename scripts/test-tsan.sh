#!/usr/bin/env bash
# The whole suite under ThreadSanitizer.
set -euo pipefail
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
exec bash "$(dirname "$0")/test.sh" tsan "$@"
