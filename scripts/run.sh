#!/usr/bin/env bash
# Builds the program and starts it on its embedded default: the local backend service,
# then the window.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

cmake -S . -B build-release -DTAVRO_TEST_BUILD=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-release -j"$(nproc)" --target tavro tavro-backend

data_dir="${XDG_DATA_HOME:-$HOME/.local/share}/tavro-backend"
mkdir -p "$data_dir"

backend_pid=""
cleanup() { [ -n "$backend_pid" ] && kill "$backend_pid" 2>/dev/null || true; }
trap cleanup EXIT

# The page is built to talk to 127.0.0.1:54321; reuse a service already running there.
if ! (exec 3<>/dev/tcp/127.0.0.1/54321) 2>/dev/null; then
  ready=$(mktemp)
  build-release/backend/tavro-backend --host 127.0.0.1 --port 54321 --data-dir "$data_dir" >"$ready" 2>&1 &
  backend_pid=$!
  for _ in $(seq 1 100); do
    [ -s "$ready" ] && break
    kill -0 "$backend_pid" 2>/dev/null || { cat "$ready" >&2; exit 1; }
    sleep 0.1
  done
  cat "$ready"
fi

cmd=(build-release/src/tavro)
[ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && cmd=(dbus-run-session -- "${cmd[@]}")
[ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && cmd=(xvfb-run -a -s "-screen 0 1920x1080x24" "${cmd[@]}")
"${cmd[@]}"
