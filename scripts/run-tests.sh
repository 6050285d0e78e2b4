#!/usr/bin/env bash
# The whole test suite: a release build, then the same tests under
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$jobs"
ctest --test-dir build -j "$jobs" --output-on-failure

# The sanitizers' build at -O1 with line tables only (-g1), which is what
# their reports need (every frame's file and line): the same checks on the
# same tests, compiled in some 40% less CPU time than at -O2 with full debug
# information (the build took two thirds of CI's time on 2 cores).
sanitized_flags="-O1 -g1 -DNDEBUG"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="$sanitized_flags" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$sanitized_flags" \
  -DYV_SANITIZE=ON -DYV_BUILD_BENCH=OFF
cmake --build build-asan -j "$jobs"
ctest --test-dir build-asan -j "$jobs" --output-on-failure -LE no-sanitizer
