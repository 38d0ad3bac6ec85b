#!/usr/bin/env bash
# Installs everything the build and the tests need. Safe to run again.
# Names only, no release's version numbers: each Debian release brings its own (the postgresql
# metapackage, say, is that release's server).
set -euo pipefail
cd "$(dirname "$0")/.."

# --quiet: npm's warnings stay out of the terminal (its errors do not).
npm_log=()
[ "${1:-}" = --quiet ] && npm_log=(--loglevel=error)

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"

packages=(
  build-essential cmake pkg-config git clang-format
  libgtk-3-dev libwebkit2gtk-4.1-dev libgstreamer1.0-dev libsoup-3.0-dev libglib2.0-dev libegl-dev
  libbrotli-dev libsodium-dev libsqlite3-dev sqlite3 libcpp-httplib-dev libboost-dev libssl-dev libicu-dev
  nlohmann-json3-dev libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth x11-utils xdotool dbus dbus-x11 at-spi2-core libx11-dev libxfixes-dev
  weston openbox
  pulseaudio pulseaudio-utils gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-libav gstreamer1.0-pulseaudio
  playerctl minisign
  chromium chromium-driver
  postgresql nginx
  fonts-dejavu-core fonts-noto-color-emoji
)

# One query for the whole list: a second run with everything there costs a fraction of a second.
installed=" $(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null |
  awk '$NF == "installed" && $(NF-1) == "ok" { sub(/:.*/, "", $1); printf "%s ", $1 }' || true)"
missing=()
for p in "${packages[@]}"; do
  [[ "$installed" == *" $p "* ]] || missing+=("$p")
done
# nodesource's nodejs already carries npm; Debian's npm conflicts with it.
command -v npm >/dev/null 2>&1 || missing+=(nodejs npm)
if [ "${#missing[@]}" -gt 0 ]; then
  $SUDO apt-get update -qq
  # One line naming what this release's lists lack, before apt-get fails on the first of them.
  offered=" $(apt-cache policy "${missing[@]}" 2>/dev/null | awk '
    /^[^ ].*:$/ { name = substr($0, 1, length($0) - 1) }
    /^  Candidate: / && $2 != "(none)" { printf "%s ", name }' || true)"
  unavailable=()
  for p in "${missing[@]}"; do
    [[ "$offered" == *" $p "* ]] || unavailable+=("$p")
  done
  if [ "${#unavailable[@]}" -gt 0 ]; then
    echo "setup: this machine's apt sources offer no ${unavailable[*]}" >&2
    exit 1
  fi
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# npm ci starts from an empty node_modules every time; skip it while the installed tree
# still matches the manifest and the lock it was installed from.
if [ -f package-lock.json ]; then
  stamp=node_modules/.tavro-installed-from
  wanted=$(cat package.json package-lock.json | sha256sum | cut -d' ' -f1)
  if [ "$(cat "$stamp" 2>/dev/null)" != "$wanted" ]; then
    npm ci --no-audit --no-fund "${npm_log[@]}"
    echo "$wanted" >"$stamp"
  fi
fi
