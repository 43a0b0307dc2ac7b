#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds what it starts and starts it: the
# window, or on a machine without a display the command-line tool's help.
# Arguments go to the window (an archive path opens that archive).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  target=kivzip
else
  target=kivzip-demo
fi
# Only the program, without the tests; the compiler's output goes to a log
# that is shown when the build fails.
log=build/run-build.log
mkdir -p build
echo "Building $target (log: $log)..."
if ! { cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DKIVZIP_BUILD_TESTS=OFF \
         -DKIVZIP_BUILD_DEMO=ON && cmake --build build --target "$target"; } >"$log" 2>&1; then
  tail -n 40 "$log"
  echo "The build failed; the whole log is in $log."
  exit 1
fi
if [ "$target" = kivzip ]; then
  echo "No display (DISPLAY and WAYLAND_DISPLAY are unset), so no window: here is the command-line tool."
  exec build/cli/kivzip --help
fi
exec build/demo/kivzip-demo "$@"
