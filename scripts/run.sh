#!/usr/bin/env bash
# Installs what is missing, builds the program (not the tests or the
# benchmarks) into build/ and starts it: build/app/ZURAvozodoz, which keeps
# its Config.ini beside itself. Needs a graphical session (an X display).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "scripts/run.sh: no graphical session (DISPLAY is not set); run it from a desktop's terminal" >&2
  exit 1
fi
bash scripts/deps.sh
# The same build folder as scripts/test.sh, the program's target only.
bash scripts/build.sh build ZURAvozodoz
exec build/app/ZURAvozodoz
