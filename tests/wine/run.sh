#!/usr/bin/env bash
# tests/wine/run.sh: the Windows builds tested in real Win32 under Wine, on a private Xvfb display.
#  1. the builds import system DLLs only; the environment gives code page 936 and dialogs from
#     in-memory templates (Probe.cpp, 32 and 64 bit);
#  2. on one generated market bundle, the Linux host and the 32-bit and 64-bit Windows hosts each
#     run an all-stocks and a single-stock analysis saved through the save-file dialog (a name
#     without extension, an existing file replaced after the question) and an export into a
#     folder chosen in the folder browser; every file and printed list must be byte-identical;
#     an export into a drive's root; Chinese folder and file names; the Windows generator's
#     bundle; a market whose trading-day list and bars disagree, against the reference's files;
#     a run's message box and a refused bundle handled as on Linux;
#  3. the dialogs' controls and the host's command menu as Windows reports them
#     (tdv_wine_dialog_tests.exe, both widths);
#  4. the pairwise engine on both widths: its equivalence tests with every kernel the processor
#     runs (tdv_wine_engine_tests.exe, by `ctest --preset win32`/`win64` with Wine as the
#     toolchains' emulator), and the kernel benchmark's check that every kernel finds
#     the scalar kernel's hits and lists (tdv_kernel_bench.exe on a small market).
# Prints what it checked; exits non-zero on any failure. Every Wine call is bounded in time. The
# steps that answer the system's dialogs or drive windows on Wine's desktop (the Windows builds'
# analyses and exports, the drive root, the Chinese names, the dialog control tests) are run once
# more when they fail, each rerun named as "rerun (Wine desktop timing): STEP"; nothing else is.
set -uo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
jobs=${TDV_JOBS:-$(nproc)}
step_limit=${TDV_WINE_STEP_SECONDS:-300}

source tests/wine/checks.sh
# desktop_step NAME COMMAND...: a step that answers the system's dialogs on Wine's desktop, whose
# windows at times come up too late for the watcher. A step that fails is run once more, and the
# rerun is named in the output (and counted at the end); nothing else is ever rerun.
reruns=0
exec 9>&1   # where a rerun is told, whatever the step's own output goes to
into() {   # into BASE COMMAND...: standard output into BASE.txt, standard error into BASE.err
  local base=$1; shift
  "$@" >"$base.txt" 2>"$base.err"
}
desktop_step() {
  local what=$1; shift
  "$@" && return 0
  echo "rerun (Wine desktop timing): $what" >&9
  reruns=$((reruns + 1))
  "$@"
}

work=$root/build/wine/work
rm -rf "$work"
mkdir -p "$work"

# ---- builds
check "linux build of the module and the host" build linux TesselDataVevivud tessel-host
for p in win32 win64; do
  check "$p build of the module, tessel-host.exe and the dialog tests" \
    build "$p" TesselDataVevivud tessel-host tdv_wine_dialog_tests tdv_wine_engine_tests \
      tdv_kernel_bench
done
[ "$failures" -eq 0 ] || { echo "wine tests: $failures failed (builds)"; exit 1; }
# What a Windows machine must provide: system DLLs only, no MinGW runtime beside the files.
for p in win32 win64; do
  for f in TesselDataVevivud.eve tessel-host.exe; do
    imports=$(x86_64-w64-mingw32-objdump -p "build/$p/bin/$f" | awk '/DLL Name/ {print $3}' | tr '\n' ' ')
    check "$p $f imports system DLLs only ($imports)" \
      bash -c "! grep -qiE 'libgcc|libstdc|libwinpthread|mingw' <<<'$imports'"
  done
done

source tests/wine/env.sh || { echo "FAILED: the Wine environment could not be set up"; exit 1; }

# ---- one X display for every Wine program of this run
trap wine_stop_display EXIT
wine_start_display "$work/xvfb.log" || { echo "FAILED: no Xvfb display could be started"; exit 1; }
ok "Xvfb display $DISPLAY"

winrun() {   # winrun LOG COMMAND...: a Wine program, bounded; its standard error in LOG
  local log=$1; shift
  timeout --kill-after=10 "$step_limit" wine "$@" 2>"$log"
}
winpath() { local p=$1; echo "Z:${p//\//\\}"; }

# ---- 1. the environment
for arch in i686 x86_64; do
  exe=$root/build/wine/probe-$arch.exe
  if [ ! -f "$exe" ] || [ tests/wine/Probe.cpp -nt "$exe" ]; then
    "$arch-w64-mingw32-g++-posix" -O1 -static -o "$exe" tests/wine/Probe.cpp -lcomctl32 -luser32 \
      >"$work/probe-$arch.log" 2>&1 || { show_log "$work/probe-$arch.log"; bad "probe $arch builds"; continue; }
  fi
  winrun "$work/probe-$arch.err" "$exe" >"$work/probe-$arch.out"
  rc=$?
  sed 's/^/    /' "$work/probe-$arch.out"
  check "probe $arch: code page 936, dialog texts from an in-memory template" [ "$rc" -eq 0 ]
done

# ---- 2. the same market on the three builds
bundle=$work/bundle
linux_host=$root/build/linux/bin/tessel-host
"$linux_host" --host-dir "$work/linux/host" market generate --stocks 300 --days 60 --bundle "$bundle" \
  >/dev/null 2>"$work/generate.log"
check "market bundle generated (300 stocks, 60 days)" [ -f "$bundle/goods.csv" ]
"$linux_host" --host-dir "$work/linux/host" --market "$work/linux/market.db" market import "$bundle" \
  >/dev/null 2>"$work/import.log"
check "bundle imported into the Linux store" [ -f "$work/linux/market.db" ]
# A date a few trading days before the last one, the same for every build.
date=$(sed -n '56p' "$bundle/trading_days.csv")
code=$(grep -m1 '^SHHQ6' "$bundle/goods.csv" | cut -d, -f1)
echo "    date $date, single stock $code"

run_build() {   # run_build NAME: the three commands on one build, files into $work/NAME
  local name=$1 dir=$work/$1
  mkdir -p "$dir/export"
  # An old file where the single-stock table goes: the save must ask and then replace it.
  printf 'old contents\r\n' >"$dir/one.xls"
  local -a host
  local all one folder
  if [ "$name" = linux ]; then
    host=("$linux_host" --host-dir "$dir/host" --market "$dir/market.db")
    all=$dir/all one=$dir/one.xls folder=$dir/export
    run() { timeout --kill-after=10 "$step_limit" "${host[@]}" "$@"; }
  else
    host=(wine "$root/build/$name/bin/tessel-host.exe" --host-dir "$(winpath "$dir/host")"
          --market-dir "$(winpath "$bundle")")
    all=$(winpath "$dir/all") one=$(winpath "$dir/one.xls") folder=$(winpath "$dir/export")
    run() { timeout --kill-after=10 "$step_limit" "${host[@]}" "$@"; }
  fi
  # step NAME ARGS...: one command, its output in NAME.txt/.err/.rc; on Windows a desktop step.
  step() {
    local label=$1; shift
    if [ "$name" = linux ]; then
      run "$@" >"$dir/$label.txt" 2>"$dir/$label.err"
    else
      desktop_step "$name $label" into "$dir/$label" run "$@"
    fi
    echo $? >"$dir/$label.rc"
  }
  step all analysis --date "$date" --scope all --save "$all"
  step one analysis --date "$date" --scope stock --code "$code" --save "$one"
  step export export --date "$date" --folder "$folder"
}

outputs=(all.xls one.xls all.txt one.txt "export/${date}_OutPutFile_Board.txt"
         "export/${date}_OutPutFile_Stock.txt")
for name in linux win32 win64; do
  run_build "$name"
  for step in all one export; do
    rc=$(cat "$work/$name/$step.rc")
    [ "$rc" -eq 0 ] || show_log "$work/$name/$step.err"
    check "$name: $step command exits 0" [ "$rc" -eq 0 ]
  done
  for f in all.xls one.xls "export/${date}_OutPutFile_Board.txt" "export/${date}_OutPutFile_Stock.txt"; do
    check "$name: wrote $f" [ -s "$work/$name/$f" ]
  done
  check "$name: the existing one.xls was replaced" \
    bash -c "! grep -q 'old contents' '$work/$name/one.xls'"
  check "$name: the all-stocks table has rows" [ "$(wc -l <"$work/$name/all.xls")" -gt 1 ]
done
for name in win32 win64; do
  for f in "${outputs[@]}"; do
    check "$name: $f byte-identical to the Linux build's" cmp "$work/linux/$f" "$work/$name/$f"
  done
  # What the system's dialogs showed, as the watcher read them.
  check "$name: save-file dialog titled 我的文件保存对话框 with the two filters, the first chosen" \
    grep -qF 'save-file dialog "我的文件保存对话框", filters Text Files(*.xls) | All Files(*.*) (entry 1 chosen)' \
    "$work/$name/all.err"
  check "$name: a name without extension was saved as all.xls" grep -qF 'saved ' "$work/$name/all.err"
  check "$name: the save-file dialog asked before replacing one.xls (answered yes)" \
    bash -c "grep -q '^question: ' '$work/$name/one.err' && grep -q -- '-> yes\$' '$work/$name/one.err'"
  check "$name: no X errors" bash -c "! grep -aq 'X Error' '$work/$name/'*.err"
  check "$name: folder browser titled 请选择保存文件的位置" \
    grep -qF 'folder browser "请选择保存文件的位置": choosing' "$work/$name/export.err"
done

# ---- a drive's root chosen in the folder browser: the files go there all the same
for name in win32 win64; do
  rm -f "$WINEPREFIX/drive_c/${date}_OutPutFile_"*.txt
  desktop_step "$name export into C:\\" into "$work/$name/root" \
    timeout --kill-after=10 "$step_limit" wine "$root/build/$name/bin/tessel-host.exe" \
    --host-dir "$(winpath "$work/$name/host")" --market-dir "$(winpath "$bundle")" \
    export --date "$date" --folder 'C:\'
  rc=$?
  check "$name: an export into C:\\ writes the Linux build's files there" \
    bash -c "[ $rc -eq 0 ] && grep -aqF 'choosing C:\\' '$work/$name/root.err' &&
             cmp '$work/linux/export/${date}_OutPutFile_Board.txt' '$WINEPREFIX/drive_c/${date}_OutPutFile_Board.txt' &&
             cmp '$work/linux/export/${date}_OutPutFile_Stock.txt' '$WINEPREFIX/drive_c/${date}_OutPutFile_Stock.txt'"
  rm -f "$WINEPREFIX/drive_c/${date}_OutPutFile_"*.txt
done

# ---- Chinese folder and file names: the command line is UTF-8, the file system takes the code
#      page's bytes; the table and both files land where they were asked for
for name in win32 win64; do
  cn="$work/$name/中文目录"
  mkdir -p "$cn"
  desktop_step "$name table saved into 中文目录" into "$work/$name/cn-all" \
    timeout --kill-after=10 "$step_limit" wine "$root/build/$name/bin/tessel-host.exe" \
    --host-dir "$(winpath "$work/$name/host")" --market-dir "$(winpath "$bundle")" \
    analysis --date "$date" --scope all --save "$(winpath "$cn/结果")"
  rc_all=$?
  desktop_step "$name export into 中文目录" into "$work/$name/cn-export" \
    timeout --kill-after=10 "$step_limit" wine "$root/build/$name/bin/tessel-host.exe" \
    --host-dir "$(winpath "$work/$name/host")" --market-dir "$(winpath "$bundle")" \
    export --date "$date" --folder "$(winpath "$cn")"
  rc_export=$?
  check "$name: a table saved as 中文目录\\结果 and an export into 中文目录 are the Linux build's files" \
    bash -c "[ $rc_all -eq 0 ] && [ $rc_export -eq 0 ] && cmp '$work/linux/all.xls' '$cn/结果.xls' &&
             cmp '$work/linux/export/${date}_OutPutFile_Board.txt' '$cn/${date}_OutPutFile_Board.txt' &&
             cmp '$work/linux/export/${date}_OutPutFile_Stock.txt' '$cn/${date}_OutPutFile_Stock.txt' &&
             grep -aqF '中文目录' '$work/$name/cn-export.txt'"
done

# ---- a folder of 239 characters chosen in the folder browser: both files (their full names
#      longer than MAX_PATH, the temporary names longer still) are the Linux build's, and no
#      temporary file is left beside them
for name in win32 win64; do
  base=$work/$name/long
  shown="$(winpath "$base")\\"
  long=$base/$(printf 'd%.0s' $(seq $((239 - ${#shown}))))
  mkdir -p "$long"
  long_win=$(winpath "$long")
  desktop_step "$name export into a folder of ${#long_win} characters" into "$work/$name/long-export" \
    timeout --kill-after=10 "$step_limit" wine "$root/build/$name/bin/tessel-host.exe" \
    --host-dir "$(winpath "$work/$name/host")" --market-dir "$(winpath "$bundle")" \
    export --date "$date" --folder "$long_win"
  rc=$?
  check "$name: an export into a folder of ${#long_win} characters writes the Linux build's files and leaves no .tmp" \
    bash -c "[ $rc -eq 0 ] && [ \$(ls '$long' | wc -l) -eq 2 ] &&
             cmp '$work/linux/export/${date}_OutPutFile_Board.txt' '$long/${date}_OutPutFile_Board.txt' &&
             cmp '$work/linux/export/${date}_OutPutFile_Stock.txt' '$long/${date}_OutPutFile_Stock.txt'"
done

# ---- every path the host takes or makes in Chinese: --host-dir, --market-dir (a bundle generated
#      into it, then read), --module (a copy of the module), the default host folder under a
#      profile folder of a Chinese account name (LOCALAPPDATA as a parent process sets it); the
#      export into the plug-in's default folder gives the Linux build's files, and no folder or
#      file of another name appears anywhere under the test's folders
for name in win32 win64; do
  cn="$work/$name/行情终端"
  mkdir -p "$cn/模块"
  cp "$root/build/$name/bin/TesselDataVevivud.eve" "$cn/模块/"
  cnhost=(--host-dir "$(winpath "$cn/主机")" --market-dir "$(winpath "$cn/行情")")
  timeout --kill-after=10 "$step_limit" wine "$root/build/$name/bin/tessel-host.exe" "${cnhost[@]}" \
    market generate --stocks 300 --days 60 >/dev/null 2>"$work/$name/cn-generate.err"
  rc_generate=$?
  desktop_step "$name export with Chinese host, market and module folders" into "$work/$name/cn-paths" \
    timeout --kill-after=10 "$step_limit" wine "$root/build/$name/bin/tessel-host.exe" "${cnhost[@]}" \
    --module "$(winpath "$cn/模块/TesselDataVevivud.eve")" export --date "$date"
  rc_export=$?
  out_dir="$cn/主机/Zivived/DataOutPut"
  check "$name: a bundle generated into and read from 行情终端\\行情, an export under 行情终端\\主机 by the module in 行情终端\\模块: the Linux build's files" \
    bash -c "[ $rc_generate -eq 0 ] && [ $rc_export -eq 0 ] && diff -r '$bundle' '$cn/行情' >/dev/null &&
             cmp '$work/linux/export/${date}_OutPutFile_Board.txt' '$out_dir/${date}_OutPutFile_Board.txt' &&
             cmp '$work/linux/export/${date}_OutPutFile_Stock.txt' '$out_dir/${date}_OutPutFile_Stock.txt' &&
             grep -aqF '行情终端' '$work/$name/cn-paths.txt' && grep -aqF '行情终端' '$work/$name/cn-generate.err'"
  check "$name: nothing but the asked-for names was created under 行情终端" \
    bash -c "diff <(cd '$cn' && find . | LC_ALL=C sort) <(printf '%s\n' . ./主机 ./主机/Zivived \
               ./主机/Zivived/DataOutPut './主机/Zivived/DataOutPut/${date}_OutPutFile_Board.txt' \
               './主机/Zivived/DataOutPut/${date}_OutPutFile_Stock.txt' ./模块 \
               ./模块/TesselDataVevivud.eve ./行情 \$(cd '$bundle' && ls | sed 's|^|./行情/|') |
               LC_ALL=C sort)"
  # An empty Chinese market folder: the default sample market is generated into it and used.
  empty="$work/$name/空行情"
  mkdir -p "$empty"
  timeout --kill-after=10 "$step_limit" wine "$root/build/$name/bin/tessel-host.exe" \
    --host-dir "$(winpath "$work/$name/host")" --market-dir "$(winpath "$empty")" commands \
    >"$work/$name/cn-empty.txt" 2>"$work/$name/cn-empty.err"
  rc=$?
  check "$name: an empty market folder 空行情 gets the default sample market, named as it is" \
    bash -c "[ $rc -eq 0 ] && [ -s '$empty/goods.csv' ] && [ -s '$empty/bars.csv' ] &&
             grep -aqF '空行情' '$work/$name/cn-empty.err' && grep -aqF '数据导出' '$work/$name/cn-empty.txt'"
  # A folder name code page 936 has no form for is refused, and nothing is made.
  timeout --kill-after=10 "$step_limit" wine "$root/build/$name/bin/tessel-host.exe" \
    --host-dir "$(winpath "$work/$name/aŵb")" --market-dir "$(winpath "$bundle")" commands \
    >/dev/null 2>"$work/$name/cn-nogbk.err"
  rc=$?
  check "$name: a host folder aŵb (no code page 936 form) is refused in words and not made" \
    bash -c "[ $rc -eq 2 ] && grep -aqF 'aŵb has characters code page 936 cannot write' '$work/$name/cn-nogbk.err' &&
             [ -z \"\$(ls '$work/$name' | grep '^a.*b\$')\" ]"
  profile="$work/$name/张三"
  mkdir -p "$profile/Local"
  timeout --kill-after=10 "$step_limit" wine cmd /c \
    "set LOCALAPPDATA=$(winpath "$profile/Local")&& $(winpath "$root/build/$name/bin/tessel-host.exe") --market-dir $(winpath "$bundle") commands" \
    >"$work/$name/cn-profile.txt" 2>"$work/$name/cn-profile.err"
  rc=$?
  check "$name: the default host folder under a profile of 张三 (LOCALAPPDATA) is made there and used" \
    bash -c "[ $rc -eq 0 ] && grep -aqF '数据导出' '$work/$name/cn-profile.txt' &&
             [ -d '$profile/Local/tessel-host/Zivived/DataOutPut' ] &&
             [ \"\$(ls '$profile/Local')\" = tessel-host ]"
done
# A garbled name is the code page's bytes read as another: invalid UTF-8, or Latin letters
# (UTF-8 read as code page 1252), or the GBK misreading of UTF-8 (琛屾儏 for 行情).
find "$work" "$WINEPREFIX/drive_c" -maxdepth 3 >"$work/names.txt" 2>/dev/null
check "no file or folder of a garbled name under the test's folders or in the Wine drive" \
  bash -c "! grep -aqvx '.*' '$work/names.txt' && ! grep -qP '[\x{80}-\x{2FF}\x{FFFD}]|琛屾|涓绘満|妯″潡' '$work/names.txt'"

# ---- the console: the command list read back from a console in code page 936 and in 65001
#      (Wine's console shows it on its terminal as UTF-8); a module of the other width is named
for name in win32 win64; do
  for cp in 936 65001; do
    timeout --kill-after=10 "$step_limit" script -qec \
      "wine cmd /c 'chcp $cp >nul & $(winpath "$root/build/$name/bin/tessel-host.exe") --market-dir $(winpath "$bundle") commands'" \
      /dev/null >"$work/$name/console-$cp.txt" 2>&1
    check "$name: the command names read right in a console of code page $cp" \
      bash -c "grep -aqF '数据分析  ready' '$work/$name/console-$cp.txt' &&
               grep -aqF '数据导出  ready' '$work/$name/console-$cp.txt'"
  done
  other=$([ "$name" = win32 ] && echo win64 || echo win32)
  timeout --kill-after=10 "$step_limit" wine "$root/build/$name/bin/tessel-host.exe" \
    --market-dir "$(winpath "$bundle")" --module "$(winpath "$root/build/$other/bin/TesselDataVevivud.eve")" \
    commands >/dev/null 2>"$work/$name/width.err"
  rc=$?
  [ "$rc" -eq 2 ] || { echo "    status $rc"; show_log "$work/$name/width.err"; }
  host_bits=${name#win}; module_bits=${other#win}
  check "$name: a $module_bits-bit module is refused in words: ${host_bits}-bit host, ${module_bits}-bit module" \
    bash -c "[ $rc -eq 2 ] && grep -aqF '${host_bits}-bit host, ${module_bits}-bit module' '$work/$name/width.err' &&
             ! grep -aqF '%1' '$work/$name/width.err'"
done

# ---- the generator and the bundle writer give the same bytes on Windows
for name in win32 win64; do
  timeout --kill-after=10 "$step_limit" wine "$root/build/$name/bin/tessel-host.exe" \
    --host-dir "$(winpath "$work/$name/host")" --market-dir "$(winpath "$work/$name/generated")" \
    market generate --stocks 300 --days 60 >/dev/null 2>"$work/$name/generate.err"
  rc=$?
  check "$name: market generate writes the bundle the Linux host wrote, byte for byte" \
    bash -c "[ $rc -eq 0 ] && diff -r '$bundle' '$work/$name/generated' >/dev/null"
done

# ---- a market whose trading-day list and bars disagree (days with bars missing from the list, a
#      latest listed day without bars, suspensions, boards and indexes without a bar on the date):
#      read as it is by --market-dir, the files are the reference's, byte for byte
cal=$work/calendar
mkdir -p "$cal"
python3 tests/reference/edge_market.py "$bundle" "$cal/bundle" --calendar "$cal/cases" \
  >"$cal/edge.log" 2>&1
unlisted=$(awk '$1 == "date" { n++; if (n == 3) print $2 }' "$cal/cases")   # traded, not listed
listed=$(awk '$1 == "date" { n++; if (n == 2) print $2 }' "$cal/cases")     # last with bars
suspended=$(awk '$1 == "code" { print $2; exit }' "$cal/cases")
oracle=tests/reference/oracle.py
mkdir -p "$cal/oracle"
python3 "$oracle" analysis "$cal/bundle" --scope all --date "$unlisted" --out "$cal/oracle/all.xls" \
  && python3 "$oracle" analysis "$cal/bundle" --scope stock --code "$suspended" --date "$listed" \
       --out "$cal/oracle/one.xls" \
  && python3 "$oracle" export "$cal/bundle" --date "$unlisted" --folder "$cal/oracle" >/dev/null \
  && python3 "$oracle" export "$cal/bundle" --date "$listed" --folder "$cal/oracle" >/dev/null
check "the reference's files of the disagreeing market (all on $unlisted, $suspended on $listed)" \
  bash -c "[ -s '$cal/oracle/all.xls' ] && [ \$(ls '$cal/oracle' | wc -l) -eq 6 ]"
for name in win32 win64; do
  dir=$cal/$name
  mkdir -p "$dir/export"
  cal_host=(timeout --kill-after=10 "$step_limit" wine "$root/build/$name/bin/tessel-host.exe"
            --host-dir "$(winpath "$dir/host")" --market-dir "$(winpath "$cal/bundle")")
  desktop_step "$name disagreeing market, all" into "$dir/all" \
    "${cal_host[@]}" analysis --date "$unlisted" --scope all --save "$(winpath "$dir/all.xls")"
  desktop_step "$name disagreeing market, one stock" into "$dir/one" \
    "${cal_host[@]}" analysis --date "$listed" --scope stock --code "$suspended" \
    --save "$(winpath "$dir/one.xls")"
  for d in "$unlisted" "$listed"; do
    desktop_step "$name disagreeing market, export on $d" into "$dir/export-$d" \
      "${cal_host[@]}" export --date "$d" --folder "$(winpath "$dir/export")"
  done
  same=1
  for f in all.xls one.xls; do cmp "$cal/oracle/$f" "$dir/$f" || same=0; done
  for f in "$cal"/oracle/*_OutPutFile_*.txt; do cmp "$f" "$dir/export/$(basename "$f")" || same=0; done
  [ "$same" -eq 1 ] || show_log "$dir/all.err"
  check "$name: the disagreeing market's tables and export files are the reference's" [ "$same" -eq 1 ]
done

# ---- failures the same way on every build: a message box of the run, a refused bundle
cp -r "$bundle" "$work/broken"
printf 'SHHQ600000,甲\nSHHQ600000,乙\n' >>"$work/broken/goods.csv"
timeout --kill-after=10 "$step_limit" "$linux_host" --host-dir "$work/linux/host" \
  --market "$work/linux/market.db" analysis --scope stock --code SHHQ999999 >/dev/null 2>"$work/linux/bad.err"
echo $? >"$work/linux/bad.rc"
for name in win32 win64; do
  exe=$root/build/$name/bin/tessel-host.exe
  host=(--host-dir "$(winpath "$work/$name/host")")
  timeout --kill-after=10 "$step_limit" wine "$exe" "${host[@]}" --market-dir "$(winpath "$bundle")" \
    analysis --scope stock --code SHHQ999999 >/dev/null 2>"$work/$name/bad.err"
  rc=$?
  check "$name: an unknown stock code: the run's message box (its text as on Linux), answered OK, status 1" \
    bash -c "[ $rc -eq 1 ] && [ \$(cat '$work/linux/bad.rc') -eq 1 ] &&
             grep -a '^message' '$work/linux/bad.err' | sed 's/^message[^:]*: //' >'$work/$name/bad.linux' &&
             grep -a '^message' '$work/$name/bad.err' | sed 's/^message[^:]*: //' |
               cmp -s - '$work/$name/bad.linux' && [ -s '$work/$name/bad.linux' ]"
  timeout --kill-after=10 "$step_limit" wine "$exe" "${host[@]}" --market-dir "$(winpath "$work/broken")" \
    commands >/dev/null 2>"$work/$name/broken.err"
  rc=$?
  check "$name: a bundle with a duplicate goods code is refused with status 2, naming the place" \
    bash -c "[ $rc -eq 2 ] && grep -aq 'goods.csv:[0-9]*:[0-9]*: ' '$work/$name/broken.err'"
  timeout --kill-after=10 "$step_limit" wine "$exe" --help >"$work/$name/help.txt" 2>&1
  rc=$?
  check "$name: --help tells of --market-dir" \
    bash -c "[ $rc -eq 0 ] && grep -q -- '--market-dir DIR' '$work/$name/help.txt'"
done

# ---- 3. the dialogs' controls as Windows reports them
for name in win32 win64; do
  exe=$root/build/$name/bin/tdv_wine_dialog_tests.exe
  desktop_step "$name dialog control tests" into "$work/$name-dialogs" \
    bash -c 'cd "$1" && shift && exec "$@"' _ "$work" \
    timeout --kill-after=10 "$step_limit" wine "$exe" --market-dir "$(winpath "$bundle")"
  rc=$?
  grep -E '^\[( +OK|  FAILED|  PASSED) ' "$work/$name-dialogs.txt" | sed 's/^/    /'
  [ "$rc" -eq 0 ] || { show_log "$work/$name-dialogs.txt"; show_log "$work/$name-dialogs.err"; }
  check "$name: dialog control tests" [ "$rc" -eq 0 ]
done

# ---- 4. the pairwise engine: every kernel of the build gives the scalar kernel's results
for name in win32 win64; do
  # ctest runs each test under Wine through the toolchain's emulator (tests/wine/emulator.sh).
  timeout --kill-after=10 "$step_limit" ctest --preset "$name" -j "$jobs" \
    >"$work/$name-engine.out" 2>"$work/$name-engine.err"
  rc=$?
  grep -E 'tests passed|tests failed|Skipped|\*\*\*' "$work/$name-engine.out" | sed 's/^/    /'
  [ "$rc" -eq 0 ] || { show_log "$work/$name-engine.out"; show_log "$work/$name-engine.err"; }
  check "$name: pairwise engine tests (ctest --preset $name)" [ "$rc" -eq 0 ]
  exe=$root/build/$name/bin/tdv_kernel_bench.exe
  (cd "$work" && timeout --kill-after=10 "$step_limit" wine "$exe" --stocks 600 --repeat 1 \
     >"$work/$name-kernels.out" 2>"$work/$name-kernels.err")
  rc=$?
  sed 's/^/    /' "$work/$name-kernels.out"
  [ "$rc" -eq 0 ] || show_log "$work/$name-kernels.err"
  check "$name: every kernel finds the scalar kernel's hits and lists" [ "$rc" -eq 0 ]
done

echo "wine tests: $reruns desktop step(s) rerun"
if [ "$failures" -eq 0 ]; then
  echo "wine tests: all passed"
  exit 0
fi
echo "wine tests: $failures failed"
exit 1
