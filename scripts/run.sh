#!/usr/bin/env bash
# Installs what is missing, builds the suite and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRALBEX_TESTS=OFF -DTRALBEX_BENCH=OFF
cmake --build build --target tralbex tralbex-cli
exec build/bin/tralbex "$@"
