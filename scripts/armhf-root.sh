#!/usr/bin/env bash
# Makes (once per machine) and prints the path of a private Debian root for the armhf
# build: amd64 with armhf added as a second architecture, holding Debian's
# arm-linux-gnueabihf cross compilers, the armhf development packages of the whole tree
# and its tests (Qt 5 among them, whose moc and rcc come as amd64 programs), qemu-arm-static
# to run what is built, and the amd64 libraries that the machine's own build of the
# end-to-end test programs and the stand-in service need to run in the root beside the
# armhf program. The root comes from the machine's own package sources but has its own
# package database, so the machine's packages are never touched and every amd64/armhf pair
# in it has the same version.
#
# The source tree is mounted inside the root at its own path (scripts/test-armhf.sh).
#
# The root is kept under OSTREL_ARMHF_CACHE (default /var/cache/ostrel-armhf) in a
# folder named by a hash of everything that shapes it (package list, options, package
# sources); a changed list makes a new root and the stale ones are removed once no job
# holds them.
set -euo pipefail

cache=${OSTREL_ARMHF_CACHE:-/var/cache/ostrel-armhf}

# Tools that run on the build machine (amd64), and the libraries of the machine's amd64
# end-to-end test programs and stand-in service (Qt's core library comes with moc).
NATIVE_PACKAGES=(
  gcc-arm-linux-gnueabihf g++-arm-linux-gnueabihf cmake ninja-build pkg-config
  qemu-user-static locales python3
  libqt5network5 libqt5test5 libjson-c5 libsodium23 libssl3 libmaxminddb0
)
# Libraries for the target; the names get ":armhf". Qt's development package brings the
# amd64 moc and rcc with it (qtbase5-dev-tools, of the build machine's architecture).
TARGET_PACKAGES=(
  libc6-dev libstdc++-12-dev libjson-c-dev libsodium-dev libssl-dev libgtest-dev libgmock-dev
  qtbase5-dev libmaxminddb-dev zlib1g-dev
)
# Headers without an architecture.
ALL_PACKAGES=(uthash-dev)
# The locale with a ',' decimal separator that the tests run under once more.
COMMA_LOCALE=de_DE.UTF-8
# Raise when the way the root is made changes; the lists above are part of the key anyway.
ROOT_LAYOUT=2

if [ "$(id -u)" -ne 0 ]; then
  echo "armhf-root: making and entering the armhf root needs root" >&2
  exit 1
fi
if ! command -v mmdebstrap >/dev/null; then
  echo "armhf-root: mmdebstrap is missing (scripts/setup-deps.sh installs it)" >&2
  exit 1
fi

# The machine's own package sources (one-line and deb822 files).
sources=()
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
  if [ -s "$f" ] && grep -qv '^\s*\(#\|$\)' "$f"; then
    sources+=("$f")
  fi
done
if [ ${#sources[@]} -eq 0 ]; then
  echo "armhf-root: this machine has no apt package sources" >&2
  exit 1
fi

suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
if [ -z "$suite" ]; then
  echo "armhf-root: /etc/os-release names no release" >&2
  exit 1
fi

include=$(printf '%s,' "${NATIVE_PACKAGES[@]}" "${ALL_PACKAGES[@]}")
include+=$(printf '%s:armhf,' "${TARGET_PACKAGES[@]}")
include=${include%,}

key=$( (echo "$ROOT_LAYOUT $suite $include $COMMA_LOCALE"; cat "${sources[@]}") | sha256sum | cut -c1-16)
root=$cache/$key

mkdir -p "$cache"
exec 9>"$cache/lock"
flock 9

if [ ! -e "$root/.ready" ]; then
  echo "armhf-root: making $root (once per machine)" >&2
  rm -rf "$root" "$root.new"
  mmdebstrap --mode=root --variant=apt --architectures=amd64,armhf --format=directory \
    --skip=check/qemu --include="$include" \
    --dpkgopt='path-exclude=/usr/share/man/*' --dpkgopt='path-exclude=/usr/share/doc/*' \
    --dpkgopt='path-exclude=/usr/share/locale/*' --dpkgopt='path-exclude=/usr/share/info/*' \
    --dpkgopt='path-exclude=/usr/bin/qemu-*' --dpkgopt='path-include=/usr/bin/qemu-arm-static' \
    --customize-hook="echo '$COMMA_LOCALE UTF-8' > \"\$1/etc/locale.gen\"" \
    --customize-hook='printf "127.0.0.1\tlocalhost\n::1\tlocalhost ip6-localhost ip6-loopback\n" >"$1/etc/hosts"' \
    --customize-hook='chroot "$1" locale-gen' \
    --customize-hook='rm -rf "$1"/var/cache/apt/archives/*.deb "$1"/var/lib/apt/lists/*' \
    "$suite" "$root.new" "${sources[@]}" >"$cache/make.log" 2>&1 || {
    tail -n 40 "$cache/make.log" >&2
    echo "armhf-root: mmdebstrap failed (whole log: $cache/make.log)" >&2
    rm -rf "$root.new"
    exit 1
  }
  touch "$root.new/.ready"
  mv "$root.new" "$root"
  # Roots made from another package list, or left half made, are not used any more,
  # unless a job still holds one (a shared lock on its .ready, scripts/test-armhf.sh).
  for old in "$cache"/*/; do
    old=${old%/}
    if [ "$old" = "$root" ]; then
      continue
    elif [ ! -e "$old/.ready" ]; then
      rm -rf "$old"
    elif command exec 8<"$old/.ready" && flock -n -x 8; then
      rm -rf "$old"
      exec 8<&-
    fi
  done
fi
echo "$root"
