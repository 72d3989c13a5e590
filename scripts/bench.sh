#!/usr/bin/env bash
# Builds the benchmarks in Release and runs them: the engine per listen mode, then
# side by side with Calf Deesser (arguments go to that one, e.g. --runs 10).
# --clang first builds them with clang instead of GCC (in build/bench-clang).
# Installs what running them needs as well as the build's packages. Not for CI.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/bench
compilers=()
if [ "${1:-}" = "--clang" ]; then
    shift
    build=build/bench-clang
    compilers=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
fi

scripts/deps.sh

# Calf's LV2 plug-ins are only needed to run the comparison, not to build it.
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
if ! dpkg-query -W -f='${Status}' calf-plugins 2>/dev/null | grep -q "install ok installed"; then
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends calf-plugins
fi

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release "${compilers[@]}" \
    -DDQM359_BUILD_PLUGIN=OFF -DDQM359_BUILD_TESTS=OFF -DDQM359_BUILD_BENCH=ON
jobs="$(nproc)"
if [ "$jobs" -gt 4 ]; then jobs=4; fi
cmake --build "$build" --parallel "$jobs"

"$build/bench/dqm359_bench"
echo
"$build/bench/dqm359_calf_comparison" "$@"
