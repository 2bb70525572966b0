#!/usr/bin/env bash
# Takes docs/vessaro-windows.png: the Windows program (vessaro.exe of the cross build) under
# wine with a few book IDs typed in. Runs under Xvfb in a wine prefix of its own; needs
# wine, xvfb, xdotool and imagemagick.
#
#   bash scripts/screenshot-windows.sh [BUILD_DIR]     (default build-windows, configured
#                                                       with cmake/mingw-w64.cmake)
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" = "--inside" ]; then
    # Inside the X server that xvfb-run started: the window, four IDs, the window's picture.
    exe=$2 out=$3
    wine "$exe" &
    win=$(xdotool search --sync --onlyvisible --name '^Vessaro$' | head -1)
    sleep 2
    # The entry field has the keyboard focus from the start.
    for id in V00000003 V00000042 V00000150 'ＡＢ－１２'; do
        xdotool type --delay 30 "$id"
        xdotool key Return
    done
    sleep 1
    eval "$(xdotool getwindowgeometry --shell "$win")"
    import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$out"
    wineserver -k
    exit 0
fi

build=${1:-build-windows}
cmake --build "$build" --target vessaro
prefix=$(mktemp -d)
trap 'WINEPREFIX=$prefix wineserver -k 2>/dev/null || true; rm -rf "$prefix"' EXIT
export WINEPREFIX=$prefix WINEDEBUG=-all
xvfb-run -a -s "-screen 0 640x480x24" bash "$0" --inside "$build/win/vessaro.exe" \
    docs/vessaro-windows.png
echo "wrote docs/vessaro-windows.png"
