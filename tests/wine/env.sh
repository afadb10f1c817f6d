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

if [ ! -f "$WINEPREFIX/.tdv-ready-4" ]; then
  wine_note "creating the prefix $WINEPREFIX"
  rm -rf "$WINEPREFIX"
  mkdir -p "$wine_root"
  cat > "$wine_root/prefix-setup.sh" <<'SETUP'
set -e
wineboot -i
# Dialog fonts: the templates ask for 宋体, the system's own dialogs for the shell fonts. The
# Sharp face of the CJK font has hand-made bitmaps at these small sizes; the outlines lose
# strokes at 9 points.
for face in 宋体 SimSun 新宋体 NSimSun 黑体 SimHei 微软雅黑 "Microsoft YaHei" "MS Shell Dlg" \
            "MS Shell Dlg 2" Tahoma "MS Sans Serif"; do
  wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$face" /t REG_SZ \
    /d "WenQuanYi Zen Hei Sharp" /f >/dev/null
done
# One virtual desktop, drawn by Wine with its own window frames: what a screenshot shows.
wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /t REG_SZ /d Default /f >/dev/null
wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /t REG_SZ /d 1280x800 /f >/dev/null
wineserver -w
SETUP
  if ! wine_x 300 sh "$wine_root/prefix-setup.sh" >"$wine_root/prefix-setup.log" 2>&1; then
    cat "$wine_root/prefix-setup.log" >&2
    wine_note "the prefix could not be created"
    return 1
  fi
  touch "$WINEPREFIX/.tdv-ready-4"
fi

# Starts a private Xvfb display (the first free one from :140) and exports DISPLAY; the caller
# stops it with wine_stop_display. A Wine server left from an earlier run of this prefix would
# hold windows on another display, so it is ended first.
wine_xvfb_pid=
wine_start_display() {
  local n t log=$1
  wineserver -k >/dev/null 2>&1
  wineserver -w >/dev/null 2>&1
  for n in $(seq 140 199); do
    [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp >"$log" 2>&1 &
    wine_xvfb_pid=$!
    for t in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
    if kill -0 "$wine_xvfb_pid" 2>/dev/null && [ -e "/tmp/.X11-unix/X$n" ]; then
      export DISPLAY=":$n"
      return 0
    fi
    kill "$wine_xvfb_pid" 2>/dev/null
    wine_xvfb_pid=
  done
  return 1
}
wine_stop_display() {
  wineserver -k >/dev/null 2>&1
  [ -n "$wine_xvfb_pid" ] && kill "$wine_xvfb_pid" 2>/dev/null
  wine_xvfb_pid=
}
