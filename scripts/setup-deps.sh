#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Idempotent: it
# runs apt-get only when a package is missing, and `apt-get update` only then.
set -euo pipefail

PACKAGES=(
  cmake ninja-build g++ clang libclang-rt-14-dev llvm pkg-config
  qtbase5-dev qttools5-dev-tools libjson-c-dev libssl-dev libsodium-dev uthash-dev zlib1g-dev
  libmaxminddb-dev libgtest-dev libgmock-dev libbenchmark-dev
  python3 tar procps util-linux locales zip unzip mmdebstrap valgrind
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "setup-deps: missing packages: ${missing[*]} (run as root to install them)" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Number texts must not follow the user's locale, so the tests also run once under a
# locale whose decimal separator is ','; without one they skip and say so.
COMMA_LOCALE=de_DE.UTF-8
if ! locale -a 2>/dev/null | grep -ix 'de_DE\.utf-\?8' >/dev/null; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "setup-deps: locale $COMMA_LOCALE is missing (run as root to generate it)" >&2
  else
    if ! grep -qx "$COMMA_LOCALE UTF-8" /etc/locale.gen 2>/dev/null; then
      echo "$COMMA_LOCALE UTF-8" >>/etc/locale.gen
    fi
    locale-gen --keep-existing >/dev/null
  fi
fi
