#!/usr/bin/env bash
# Takes docs/window.png: the window under Xvfb with a few book IDs typed in and the list's
# popup menu open. Needs xvfb, xdotool and imagemagick (scripts/install-deps.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" = "--inside" ]; then
    # Runs inside the X server that xvfb-run started.
    exe=$2 out=$3
    QT_QPA_PLATFORM=xcb "$exe" &
    app=$!
    trap 'kill "$app" 2>/dev/null || true' EXIT
    win=$(xdotool search --sync --onlyvisible --name '^Vessaro$' | head -1)
    sleep 1
    # No window manager here: give the window the focus by clicking into the entry field.
    eval "$(xdotool getwindowgeometry --shell "$win")"
    xdotool mousemove $((X + 40)) $((Y + 12)) click 1
    for id in 100234 100235 'B-00017' '図書０１'; do
        xdotool type --delay 30 "$id"
        xdotool key Return
    done
    # Right-click on the list, a little below its first entries.
    xdotool mousemove $((X + 40)) $((Y + 110)) click 3
    sleep 1
    import -window root "$out"
    exit 0
fi

build=${BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target vessaro
xvfb-run -a -s "-screen 0 300x300x24" bash "$0" --inside "$build/app/vessaro" docs/window.png
echo "wrote docs/window.png"
