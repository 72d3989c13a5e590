#!/usr/bin/env bash
# Installs the build's packages, builds the plug-in in Release and installs the
# VST 3 bundle into ~/.vst3 and the VST 2 module into ~/.vst.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DDQM359_BUILD_TESTS=OFF -DDQM359_BUILD_BENCH=OFF
cmake --build "$build" --parallel "$(nproc)"

artefacts="$build/plugin/DQM359_artefacts/Release"
mkdir -p "$HOME/.vst3" "$HOME/.vst"
rm -rf "$HOME/.vst3/DQM359.vst3"
cp -R "$artefacts/VST3/DQM359.vst3" "$HOME/.vst3/"
if [ -f "$artefacts/VST/DQM359.so" ]; then
    cp "$artefacts/VST/DQM359.so" "$HOME/.vst/"
fi
echo "Installed: $HOME/.vst3/DQM359.vst3 $( [ -f "$HOME/.vst/DQM359.so" ] && echo "$HOME/.vst/DQM359.so")"
