#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: once in the normal build (g++),
# once more under AddressSanitizer and UndefinedBehaviorSanitizer built by clang, so every
# change goes through two compilers; then makes the Debian package from the normal
# (optimised) build and checks it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
"$root/scripts/install-deps.sh"

"$root/scripts/build.sh" "$root/build"
ctest --test-dir "$root/build" --output-on-failure -j "$jobs"
deb=$("$root/scripts/package.sh" "$root/build" | tail -n 1)
"$root/scripts/check-package.sh" "$deb"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
"$root/scripts/build.sh" "$root/build-asan" -DFENDIX_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++
# The real window and the page in chromium ran above; under the sanitizers they would
# mostly test GTK, WebKit and chromium, slowly. The sanitizers make every stack frame
# several times larger: the readers' tests at the nesting limit (2,000 levels, copied
# recursively) need more than the usual 8 MB of main-thread stack there.
(ulimit -S -s 65536 && ctest --test-dir "$root/build-asan" --output-on-failure -j "$jobs" --label-exclude 'window|e2e')
echo "Tous les tests sont passés."
