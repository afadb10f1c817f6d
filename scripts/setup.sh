#!/usr/bin/env bash
# Installs what the build and the tests need from Debian's packages (idempotent).
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libsqlite3-dev sqlite3
  g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix binutils-mingw-w64-i686 binutils-mingw-w64-x86-64
  clang libclang-rt-14-dev clang-format
  python3 imagemagick
  libjs-chart.js chromium fonts-wqy-zenhei python3-websocket python3-numpy
  unzip
)
if [ "${TDV_WITH_WINE:-1}" = 1 ]; then
  packages+=(wine wine64 wine32:i386 xvfb xauth locales)
fi
if [ "${TDV_WITH_OFFICE:-1}" = 1 ]; then
  packages+=(libreoffice-calc)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" != 0 ]; then
  echo "Missing Debian packages: ${missing[*]}" >&2
  echo "Install them as root: apt-get install ${missing[*]}" >&2
  exit 2
fi
export DEBIAN_FRONTEND=noninteractive
if printf '%s\n' "${missing[@]}" | grep -q ':i386$'; then
  dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
fi
echo "Installing: ${missing[*]}" >&2
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
