#!/usr/bin/env bash
# Installs the build's packages, builds and runs every test, in trees where a warning in the
# project's own code fails the build:
#  - a Release tree with GCC, the flags the plug-in ships with: every test, the engine's
#    also under valgrind's memcheck;
#  - a ThreadSanitizer tree with clang, with the tests written for it;
#  - an AddressSanitizer tree (with UndefinedBehaviorSanitizer) with GCC in Debug, with the
#    tests written for it;
#  - the engine compiled for 64-bit Arm, where it has its portable code path only.
# Exits non-zero when any test fails.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh

jobs="$(nproc)"
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
export ASAN_OPTIONS="detect_leaks=1 ${ASAN_OPTIONS:-}"

run_tree() {
    local dir="$1"; shift
    cmake -S . -B "$dir" -G Ninja -DDQM359_WARNINGS_AS_ERRORS=ON "$@"
    cmake --build "$dir" --parallel "$jobs"
    ctest --test-dir "$dir" --output-on-failure --parallel "$jobs"
}

run_tree build/release -DCMAKE_BUILD_TYPE=Release -DDQM359_BUILD_TESTS=ON -DDQM359_BUILD_BENCH=ON
run_tree build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDQM359_SANITIZER=thread \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
run_tree build/asan -DCMAKE_BUILD_TYPE=Debug -DDQM359_SANITIZER=address

# The engine for 64-bit Arm: it compiles, holds no x86 code path and no probing of the
# processor, and no fused multiply-add (arm64 has them, and GCC forms them by default).
arm=build/aarch64
cmake -S . -B "$arm" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake \
    -DCMAKE_BUILD_TYPE=Release -DDQM359_BUILD_PLUGIN=OFF -DDQM359_BUILD_TESTS=OFF -DDQM359_BUILD_BENCH=OFF \
    -DDQM359_WARNINGS_AS_ERRORS=ON
cmake --build "$arm" --parallel "$jobs" --target dqm359_dsp
objects=("$arm"/dsp/CMakeFiles/dqm359_dsp.dir/*.o)
if aarch64-linux-gnu-nm -C "${objects[@]}" | grep -E "::(avx2|avx512)::|__cpu_model|__cpu_indicator_init"; then
    echo "The engine for arm64 holds x86 code paths or probes the processor." >&2
    exit 1
fi
if aarch64-linux-gnu-objdump -d "${objects[@]}" | grep -E $'\t(fmadd|fmsub|fnmadd|fnmsub|fmla|fmls)[ \t]'; then
    echo "The engine for arm64 holds fused multiply-adds." >&2
    exit 1
fi
echo "The engine compiles for arm64: portable code path only, no fused multiply-add."
