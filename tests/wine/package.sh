#!/usr/bin/env bash
# tests/wine/package.sh: the release zips of both Windows builds, as a user gets them. For win32
# and win64: `cmake --build --preset P --target package` makes the zip; it holds exactly the
# module (stripped), 安装说明.txt (GBK, CR LF) and SHA256SUMS.txt (UTF-8, CR LF); unpacked into
# a fresh Wine prefix under a Chinese folder, the checksums hold (`sha256sum -c`, as the note
# says; Wine's certutil prints no sums), tessel-host.exe loads the module from that folder and
# runs both commands (files byte-identical to the Linux build's), and Windows reads the module's
# version resource back. Prints what it checked; exits non-zero on any failure.
set -uo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
jobs=${TDV_JOBS:-$(nproc)}
step_limit=${TDV_WINE_STEP_SECONDS:-300}

source tests/wine/checks.sh

work=$root/build/wine/package
rm -rf "$work"
mkdir -p "$work"
version=$(sed -n 's/^project(TesselDataVevivud VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "FAILED: no project version in CMakeLists.txt"; exit 1; }

# ---- builds: the Linux host for the reference files, each Windows build's package and host
check "linux build of the module and the host" build linux TesselDataVevivud tessel-host
for p in win32 win64; do
  check "$p: the package target and tessel-host.exe build" build "$p" package tessel-host
done
[ "$failures" -eq 0 ] || { echo "package tests: $failures failed (builds)"; exit 1; }

source tests/wine/env.sh || { echo "FAILED: the Wine environment could not be set up"; exit 1; }
trap wine_stop_display EXIT

# ---- the reference files of the Linux build, on a small generated market
bundle=$work/bundle
linux_host=$root/build/linux/bin/tessel-host
"$linux_host" --host-dir "$work/linux" market generate --stocks 150 --days 40 --bundle "$bundle" \
  >/dev/null 2>"$work/generate.log"
"$linux_host" --host-dir "$work/linux" --market "$work/linux/market.db" market import "$bundle" \
  >/dev/null 2>"$work/import.log"
date=$(sed -n '36p' "$bundle/trading_days.csv")
mkdir -p "$work/linux/export"
"$linux_host" --host-dir "$work/linux" --market "$work/linux/market.db" \
  analysis --date "$date" --scope all --save "$work/linux/all.xls" >/dev/null 2>"$work/linux/all.err"
"$linux_host" --host-dir "$work/linux" --market "$work/linux/market.db" \
  export --date "$date" --folder "$work/linux/export" >/dev/null 2>"$work/linux/export.err"
check "the Linux build's table and export files for $date" \
  bash -c "[ -s '$work/linux/all.xls' ] && [ -s '$work/linux/export/${date}_OutPutFile_Stock.txt' ]"

winpath() { local p=$1; echo "Z:${p//\//\\}"; }
notes=安装说明.txt
module=TesselDataVevivud.eve

for p in win32 win64; do
  arch=i686; [ "$p" = win64 ] && arch=x86_64
  zip=$root/build/$p/TesselDataVevivud-$version-$p.zip
  check "$p: $(basename "$zip") was made" [ -s "$zip" ]
  [ -s "$zip" ] || continue
  listing=$(unzip -Z1 "$zip" | sort | tr '\n' ' ')
  check "$p: the zip holds the module, $notes and SHA256SUMS.txt ($listing)" \
    [ "$listing" = "$(printf '%s\n' "$module" SHA256SUMS.txt "$notes" | sort | tr '\n' ' ')" ]

  # A fresh prefix of its own, under the build tree.
  export WINEPREFIX=$root/build/$p/package-test/prefix
  rm -rf "$WINEPREFIX"
  mkdir -p "$(dirname "$WINEPREFIX")"
  wine_start_display "$work/xvfb-$p.log" || { bad "$p: no Xvfb display"; continue; }
  timeout --kill-after=10 "$step_limit" wineboot -i >"$work/wineboot-$p.log" 2>&1
  wineserver -w
  check "$p: a fresh Wine prefix" [ -f "$WINEPREFIX/system.reg" ]

  dest=$WINEPREFIX/drive_c/行情终端/插件
  mkdir -p "$dest" "$WINEPREFIX/drive_c/行情终端/导出"
  unzip -q "$zip" -d "$dest"
  check "$p: unpacked into C:\\行情终端\\插件 with its names" \
    bash -c "[ -f '$dest/$module' ] && [ -f '$dest/$notes' ] && [ -f '$dest/SHA256SUMS.txt' ]"
  check "$p: the module is stripped: no symbols, no debug sections, under 800 KB" \
    bash -c "! x86_64-w64-mingw32-objdump -h '$dest/$module' | grep -q ' \.debug' &&
             [ \$(x86_64-w64-mingw32-nm '$dest/$module' 2>/dev/null | wc -l) -eq 0 ] &&
             [ \$(stat -c %s '$dest/$module') -lt 819200 ]"
  for f in "$notes:GBK" SHA256SUMS.txt:UTF-8; do
    check "$p: ${f%%:*} is ${f#*:} text with CR LF line ends" \
      bash -c "iconv -f ${f#*:} -t UTF-8 '$dest/${f%%:*}' >/dev/null &&
               [ \$(grep -c \$'\\r\$' '$dest/${f%%:*}') -eq \$(wc -l <'$dest/${f%%:*}') ] &&
               [ -s '$dest/${f%%:*}' ]"
  done
  iconv -f GBK -t UTF-8 "$dest/$notes" | tr -d '\r' >"$work/$p-notes.txt"
  check "$p: $notes tells of both commands, the host modules, the output folder, the removal" \
    bash -c "grep -q '数据分析' '$work/$p-notes.txt' && grep -q '数据导出' '$work/$p-notes.txt' &&
             grep -qF 'TesselGoods.dll' '$work/$p-notes.txt' && grep -qF 'TesselResource.dll' '$work/$p-notes.txt' &&
             grep -qF 'Zivived\\DataOutPut\\' '$work/$p-notes.txt' && grep -q '卸载' '$work/$p-notes.txt' &&
             grep -qF '$version' '$work/$p-notes.txt'"
  check "$p: $notes tells how to check a sum on Windows and on Linux, the code forms, the usual plug-in folder" \
    bash -c "grep -qF 'certutil -hashfile TesselDataVevivud.eve SHA256' '$work/$p-notes.txt' &&
             grep -qF 'sha256sum -c SHA256SUMS.txt' '$work/$p-notes.txt' &&
             grep -qF 'SHHQ600004' '$work/$p-notes.txt' && grep -qF '600004.SH' '$work/$p-notes.txt' &&
             grep -qF '行情终端的安装目录' '$work/$p-notes.txt'"
  # As the note says, on Linux: the file as it came out of the zip, nothing converted.
  check "$p: sha256sum -c SHA256SUMS.txt holds for both files, 安装说明.txt named as unpacked" \
    bash -c "cd '$dest' && [ \$(grep -c . SHA256SUMS.txt) -eq 2 ] &&
             grep -qF '  $notes' SHA256SUMS.txt && sha256sum -c --strict --quiet SHA256SUMS.txt"

  # The version resource as Windows reads it.
  probe=$work/version-probe-$arch.exe
  "$arch-w64-mingw32-g++-posix" -O1 -static -o "$probe" tests/wine/VersionProbe.cpp -lversion -lshell32 \
    >"$work/probe-$arch.log" 2>&1 || show_log "$work/probe-$arch.log"
  timeout --kill-after=10 "$step_limit" wine "$probe" 'C:\行情终端\插件\TesselDataVevivud.eve' \
    2>"$work/$p-version.err" | tr -d '\r' >"$work/$p-version.txt"
  sed 's/^/    /' "$work/$p-version.txt"
  commas=$(echo "$version" | awk -F. '{printf "%d.%d.%d.%d", $1, $2, $3, $4}')
  bits=${p#win}
  check "$p: the version resource: $version, Chinese description of the $bits-bit build, maker, copyright, product and file names" \
    bash -c "grep -qx 'FILEVERSION=$commas' '$work/$p-version.txt' &&
             grep -qx 'PRODUCTVERSION=$commas' '$work/$p-version.txt' &&
             grep -qx 'FileVersion=$version' '$work/$p-version.txt' &&
             grep -qx 'ProductVersion=$version' '$work/$p-version.txt' &&
             grep -qx 'FileDescription=A股相关性分析与行情数据导出插件 ($bits 位)' '$work/$p-version.txt' &&
             grep -qx 'CompanyName=TesselDataVevivud 项目' '$work/$p-version.txt' &&
             grep -qx 'LegalCopyright=Copyright © 2026-2027 TesselDataVevivud 项目' '$work/$p-version.txt' &&
             grep -qx 'ProductName=TesselDataVevivud' '$work/$p-version.txt' &&
             grep -qx 'OriginalFilename=TesselDataVevivud.eve' '$work/$p-version.txt' &&
             grep -qx 'TRANSLATION=080404b0' '$work/$p-version.txt'"

  # Both commands, the module loaded from the Chinese folder.
  host=(wine "$root/build/$p/bin/tessel-host.exe" --host-dir 'C:\tessel-host'
        --market-dir "$(winpath "$bundle")" --module 'C:\行情终端\插件\TesselDataVevivud.eve')
  timeout --kill-after=10 "$step_limit" "${host[@]}" commands >"$work/$p-commands.txt" 2>"$work/$p-commands.err"
  rc_commands=$?
  timeout --kill-after=10 "$step_limit" "${host[@]}" analysis --date "$date" --scope all \
    --save 'C:\行情终端\导出\结果' >/dev/null 2>"$work/$p-all.err"
  rc_all=$?
  timeout --kill-after=10 "$step_limit" "${host[@]}" export --date "$date" \
    --folder 'C:\行情终端\导出' >/dev/null 2>"$work/$p-export.err"
  rc_export=$?
  out=$WINEPREFIX/drive_c/行情终端/导出
  [ "$rc_all" -eq 0 ] || show_log "$work/$p-all.err"
  [ "$rc_export" -eq 0 ] || show_log "$work/$p-export.err"
  check "$p: tessel-host.exe loads the unpacked module and lists its two commands" \
    bash -c "[ $rc_commands -eq 0 ] && grep -q '数据分析' '$work/$p-commands.txt' &&
             grep -q '数据导出' '$work/$p-commands.txt'"
  check "$p: its analysis table is the Linux build's" \
    bash -c "[ $rc_all -eq 0 ] && cmp '$work/linux/all.xls' '$out/结果.xls'"
  check "$p: its two export files are the Linux build's" \
    bash -c "[ $rc_export -eq 0 ] &&
             cmp '$work/linux/export/${date}_OutPutFile_Board.txt' '$out/${date}_OutPutFile_Board.txt' &&
             cmp '$work/linux/export/${date}_OutPutFile_Stock.txt' '$out/${date}_OutPutFile_Stock.txt'"
  wine_stop_display
done

if [ "$failures" -eq 0 ]; then
  echo "package tests: all passed"
  exit 0
fi
echo "package tests: $failures failed"
exit 1
