#!/usr/bin/env bash
# Builds the program and starts it on its embedded default: the local backend service,
# then the window.
set -euo pipefail
cd "$(dirname "$0")/.."

# The test tools' packages warn that they want a newer Node; that is nothing the user acts on.
bash scripts/setup.sh --quiet

# Configured once; after that the build's own up-to-date check (which reconfigures by
# itself when a CMakeLists changes) makes a second start with nothing changed quick.
if [ ! -f build-release/CMakeCache.txt ]; then
  echo "Configuring and building tavro (the first build takes a few minutes)..."
  cmake -S . -B build-release -DTAVRO_TEST_BUILD=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
# The whole output goes to the log; the terminal gets only the build's progress lines.
build_log=build-release/last-build.log
if ! cmake --build build-release -j"$(nproc)" --target tavro tavro-backend 2>&1 | tee "$build_log" |
  sed -n -u '/^\[ *[0-9]*%\]/p'; then
  cat "$build_log" >&2
  exit 1
fi

data_dir="${XDG_DATA_HOME:-$HOME/.local/share}/tavro-backend"
mkdir -p "$data_dir"

backend_pid=""
bus_pid=""
# The private bus leads a process group of its own, and what it starts stays in it: the
# accessibility bus the web view asks for, and that bus's registry, which ends only with a
# session bus it managed to join, so one started as the bus goes would stay. The whole group
# is stopped (and woken, should one be stopped) and waited for; a service that will not end
# is killed.
stop_bus() {
  kill -TERM -- "-$bus_pid" 2>/dev/null || { kill "$bus_pid" 2>/dev/null; return; }
  local _
  for _ in $(seq 1 50); do
    kill -CONT -- "-$bus_pid" 2>/dev/null || return
    sleep 0.1
    kill -TERM -- "-$bus_pid" 2>/dev/null || return
  done
  kill -KILL -- "-$bus_pid" 2>/dev/null
}
# Whatever has already gone (a backend that died) must not keep the rest running.
cleanup() {
  local status=$?
  set +e
  if [ -n "$backend_pid" ]; then
    kill "$backend_pid" 2>/dev/null
    wait "$backend_pid" 2>/dev/null
  fi
  [ -n "$bus_pid" ] && stop_bus
  exit "$status"
}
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

# Without a desktop session, a private bus for the media controls. Its daemon's own notices
# (service activations, a refused raise of its file limit when run as root in a container)
# are not the program's, so they stay out of the terminal; and with no screen reader on a
# private bus, GTK need not start an accessibility bus on it.
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  bus=$(dbus-daemon --session --fork --nopidfile --print-address=1 --print-pid=1 2>/dev/null)
  DBUS_SESSION_BUS_ADDRESS=$(sed -n 1p <<<"$bus")
  bus_pid=$(sed -n 2p <<<"$bus")
  export DBUS_SESSION_BUS_ADDRESS NO_AT_BRIDGE=1
fi

cmd=(build-release/src/tavro)
[ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && cmd=(xvfb-run -a -s "-screen 0 1920x1080x24" "${cmd[@]}")
status=0
"${cmd[@]}" || status=$?
exit "$status"
