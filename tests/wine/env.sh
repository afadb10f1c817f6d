# tests/wine/env.sh: sourced by the Wine test scripts. Sets up, once per build tree, a private
# Wine prefix that runs programs with code page 936 (from a zh_CN.UTF-8 locale compiled into
# build/wine/locale, so nothing outside the tree changes), with Chinese dialog fonts and a
# virtual desktop, and exports WINEPREFIX, LOCPATH, LC_ALL and WINEDEBUG for the caller.
# Needs: wine, wine32, xvfb-run, the locales package's sources (localedef), fonts-wqy-zenhei.

wine_root=${TDV_WINE_ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/build/wine}
export LOCPATH=$wine_root/locale
export WINEPREFIX=$wine_root/prefix
export WINEDEBUG=-all
# No browser or .NET installers: they would ask questions.
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$wine_root/run}
mkdir -p "$XDG_RUNTIME_DIR" 2>/dev/null && chmod 700 "$XDG_RUNTIME_DIR" 2>/dev/null

wine_note() { echo "wine: $*" >&2; }

# The locale Wine takes its ANSI code page from.
if [ ! -f "$LOCPATH/zh_CN.UTF-8/LC_CTYPE" ]; then
  mkdir -p "$LOCPATH"
  if ! localedef -i zh_CN -f UTF-8 "$LOCPATH/zh_CN.UTF-8" 2>"$wine_root/localedef.log"; then
    # localedef warns and still writes the files; only their absence is an error.
    [ -f "$LOCPATH/zh_CN.UTF-8/LC_CTYPE" ] || { cat "$wine_root/localedef.log" >&2; return 1; }
  fi
fi
export LC_ALL=zh_CN.UTF-8 LANG=zh_CN.UTF-8

# Runs a command with Wine on a private X display (Xvfb), the given timeout in seconds first.
wine_x() {
  local limit=$1; shift
  timeout --kill-after=10 "$limit" xvfb-run -a -s "-screen 0 1280x800x24" "$@"
}

if [ ! -f "$WINEPREFIX/.tdv-ready" ]; then
  wine_note "creating the prefix $WINEPREFIX"
  rm -rf "$WINEPREFIX"
  mkdir -p "$wine_root"
  cat > "$wine_root/prefix-setup.sh" <<'SETUP'
set -e
wineboot -i
# Dialog fonts: the templates ask for 宋体; the system's own dialogs for the shell fonts.
for face in 宋体 SimSun 新宋体 NSimSun 黑体 SimHei 微软雅黑 "Microsoft YaHei" "MS Shell Dlg" \
            "MS Shell Dlg 2" Tahoma "MS Sans Serif"; do
  wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$face" /t REG_SZ \
    /d "WenQuanYi Zen Hei" /f >/dev/null
done
# One virtual desktop, drawn by Wine with its own window frames: what a screenshot shows.
wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /t REG_SZ /d Default /f >/dev/null
wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /t REG_SZ /d 1024x700 /f >/dev/null
wineserver -w
SETUP
  if ! wine_x 300 sh "$wine_root/prefix-setup.sh" >"$wine_root/prefix-setup.log" 2>&1; then
    cat "$wine_root/prefix-setup.log" >&2
    wine_note "the prefix could not be created"
    return 1
  fi
  touch "$WINEPREFIX/.tdv-ready"
fi
