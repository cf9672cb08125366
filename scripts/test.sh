#!/usr/bin/env bash
# Installs what is needed, builds Lirovane and runs every test.
# Widget tests run on Qt's offscreen platform; tests of the whole program get an Xvfb
# server of their own, started and stopped by the test itself.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build-tests -DCMAKE_BUILD_TYPE=Debug
cmake --build build-tests -j"$(nproc)"
ctest --test-dir build-tests --output-on-failure -j"$(nproc)" --timeout 600
