#!/usr/bin/env bash
# Runs the test command (or the command given) on a fresh Debian 13 machine made here: a root
# file system of Debian's own packages, with a fresh clone of this repository's HEAD copied in.
# Not part of the test command: the first run downloads a whole system.
#
#   tools/debian13-root.sh [--reuse | --in-place] [command...]   (default: bash scripts/test.sh)
#
# TAVRO_DEBIAN13_DIR (default /var/tmp/tavro-debian13) holds the base system as a tarball, the
# downloaded packages (so a new root fetches each only once) and the root of the last run,
# which stays for a look until the next run. --reuse keeps that root's installed system and
# copies a fresh clone in; --in-place runs in that root and its clone as they are.
# The set-up runs first with the network; the command then has loopback only, in a network
# namespace of its own, so it shares no port or bus with runs on this machine.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
suite=trixie
dir="${TAVRO_DEBIAN13_DIR:-/var/tmp/tavro-debian13}"
root="$dir/root"
base="$dir/base.tar"
archives="$dir/archives"

mode=fresh
case "${1:-}" in
  --reuse) mode=reuse && shift ;;
  --in-place) mode=in-place && shift ;;
esac
[ "$#" -gt 0 ] || set -- bash scripts/test.sh

die() {
  echo "debian13-root: $*" >&2
  exit 1
}
[ "$(id -u)" -eq 0 ] || die "needs root (it mounts and chroots)"

# The mirror apt uses here, for the same archive's other release.
mirror_of() {
  apt-get indextargets --format '$(RELEASE) $(REPO_URI)' 'Identifier: Packages' 2>/dev/null |
    awk -v r="$1" '$1 == r { print $2; exit }'
}
codename="$(. /etc/os-release && echo "${VERSION_CODENAME:-}")"
archive="$(mirror_of "$codename")"
security="$(mirror_of "$codename-security")"
[ -n "$archive" ] || die "no Debian mirror for '$codename' in apt's sources here (run apt-get update first)"

mkdir -p "$dir" "$archives"
# One run at a time: a second one's clean-up would end the first one's programs.
exec 9>"$dir/lock"
flock -n 9 || die "$root is in use by another run"

mounted=()
cleanup() {
  # Whatever the command left running inside (a bus, a display server) holds the mounts.
  local pids=() p
  for p in /proc/[0-9]*; do
    [ "$(readlink "$p/root" 2>/dev/null)" = "$root" ] && pids+=("${p#/proc/}")
  done
  [ "${#pids[@]}" -eq 0 ] || kill -KILL "${pids[@]}" 2>/dev/null || true
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount "${mounted[i]}" 2>/dev/null || umount -l "${mounted[i]}" || true
  done
}
trap cleanup EXIT
trap 'exit 130' INT TERM

mount_in() {
  mkdir -p "$root$2"
  mount "${@:3}" "$1" "$root$2"
  mounted+=("$root$2")
}

if [ "$mode" = fresh ]; then
  if [ ! -s "$base" ]; then
    command -v mmdebstrap >/dev/null ||
      DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends mmdebstrap ||
      die "mmdebstrap cannot be installed"
    sources=("deb $archive $suite main" "deb $archive $suite-updates main")
    [ -z "$security" ] || sources+=("deb $security $suite-security main")
    mmdebstrap --variant=minbase --format=tar --include=ca-certificates "$suite" "$base.part" "${sources[@]}"
    mv "$base.part" "$base"
  fi
  [ ! -d "$root" ] || rm -rf --one-file-system "$root"
  mkdir -p "$root"
  tar -xf "$base" -C "$root"
fi
[ -f "$root/etc/debian_version" ] || die "no root at $root to reuse"
if [ "$mode" != in-place ]; then
  [ ! -d "$root/root/tavro" ] || rm -rf --one-file-system "$root/root/tavro"
  git clone -q --no-local "$repo" "$root/root/tavro"
  [ -z "$(git -C "$repo" status --porcelain --untracked-files=no)" ] ||
    echo "debian13-root: uncommitted changes are not in the clone" >&2
fi
cp -L /etc/resolv.conf "$root/etc/resolv.conf"
# This machine's own certificate authorities (a TLS proxy on the way to a registry, say) are the
# new machine's too.
if compgen -G "/usr/local/share/ca-certificates/*.crt" >/dev/null; then
  mkdir -p "$root/usr/local/share/ca-certificates"
  cp /usr/local/share/ca-certificates/*.crt "$root/usr/local/share/ca-certificates/"
  chroot "$root" update-ca-certificates >/dev/null
fi

mount_in proc /proc -t proc
mount_in sysfs /sys -t sysfs
mount_in /dev /dev --bind
# Mounts made under it must not reach the machine's own /dev where mounts are shared.
mount --make-slave "$root/dev"
mount_in devpts /dev/pts -t devpts -o newinstance,ptmxmode=0666
mount_in tmpfs /dev/shm -t tmpfs -o mode=1777
mount_in "$archives" /var/cache/apt/archives --bind

in_root=(env -i HOME=/root TERM="${TERM:-dumb}" LANG=C.UTF-8 PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
  chroot "$root" bash -c 'cd /root/tavro && exec "$@"' bash)

echo "debian13-root: $(cat "$root/etc/debian_version") in $root, running: $*"
start=$(date +%s)
set +e
{
  # The set-up is the only step that needs the network. The command then runs in a network
  # namespace of its own (loopback only), so its fixed ports and buses meet nothing of this
  # machine's; the set-up it repeats finds everything installed.
  "${in_root[@]}" bash scripts/setup.sh &&
    unshare --net bash -c 'ip link set lo up && exec "$@"' bash "${in_root[@]}" "$@"
} 2>&1 | tee "$dir/last-run.log"
status=${PIPESTATUS[0]}
set -e
elapsed=$(($(date +%s) - start))
summary="$(grep -E 'tests passed, [0-9]+ tests failed' "$dir/last-run.log" | tail -1 || true)"
echo "debian13-root: ${summary:-no test summary}; exit $status after $((elapsed / 60)) min $((elapsed % 60)) s (log: $dir/last-run.log)"
exit "$status"
