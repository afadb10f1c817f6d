#!/usr/bin/env bash
# Builds the release packages of both Windows builds: build/win32/TesselDataVevivud-<version>-win32.zip
# and build/win64/TesselDataVevivud-<version>-win64.zip (each the module, 安装说明.txt and
# SHA256SUMS.txt), copies them into build/release/ and writes SHA256SUMS.txt of the zips there.
# tests/wine/package.sh checks the zips under Wine (the test command runs it).
set -euo pipefail
cd "$(dirname "$0")/.."
case "${1:-}" in
  -h|--help)
    echo "usage: scripts/release.sh"
    echo "Builds the win32 and win64 release zips and collects them in build/release/."
    exit 0 ;;
  "") ;;
  *) echo "scripts/release.sh: no options but --help" >&2; exit 2 ;;
esac
jobs=${TDV_JOBS:-$(nproc)}
bash scripts/setup.sh
version=$(sed -n 's/^project(TesselDataVevivud VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
out=build/release
mkdir -p "$out"
zips=()
for p in win32 win64; do
  cmake --preset "$p" >/dev/null
  cmake --build --preset "$p" -j "$jobs" --target package
  zip=TesselDataVevivud-$version-$p.zip
  cp "build/$p/$zip" "$out/$zip.part" && mv "$out/$zip.part" "$out/$zip"
  zips+=("$zip")
done
(cd "$out" && sha256sum "${zips[@]}" >SHA256SUMS.txt.part && mv SHA256SUMS.txt.part SHA256SUMS.txt)
for z in "${zips[@]}"; do echo "$out/$z"; done
echo "$out/SHA256SUMS.txt"
