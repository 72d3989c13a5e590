#!/usr/bin/env bash
# Installs the build's packages, builds and runs every test: a Debug tree with
# all tests, then ThreadSanitizer and AddressSanitizer trees with the tests
# written for them. Exits non-zero when any test fails.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh

jobs="$(nproc)"
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
export ASAN_OPTIONS="detect_leaks=1 ${ASAN_OPTIONS:-}"

run_tree() {
    local dir="$1"; shift
    cmake -S . -B "$dir" -G Ninja "$@"
    cmake --build "$dir" --parallel "$jobs"
    ctest --test-dir "$dir" --output-on-failure --parallel "$jobs"
}

run_tree build/debug -DCMAKE_BUILD_TYPE=Debug
run_tree build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDQM359_SANITIZER=thread
run_tree build/asan -DCMAKE_BUILD_TYPE=Debug -DDQM359_SANITIZER=address
