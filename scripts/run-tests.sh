#!/bin/bash
# Builds everything (host build with sanitizers, the DOS executables) and
# runs every test with CTest. Installs the Debian packages it needs first.
# Usage: bash scripts/run-tests.sh [BUILD_DIR]
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$repo/build-tests}

# shellcheck source=scripts/packages.sh
source "$repo/scripts/packages.sh"
ensure_packages "${BUILD_PACKAGES[@]}" "${RUNNER_PACKAGES[@]}" "${FUZZ_PACKAGES[@]}"

jobs=$(nproc)
cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Debug
cmake --build "$build" -j "$jobs"
cd "$build"
ctest --output-on-failure -j "$jobs" --timeout 600
