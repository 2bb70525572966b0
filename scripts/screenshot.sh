#!/usr/bin/env bash
# Takes two screenshots under Xvfb: docs/window.png, the window with a few book IDs typed
# in and the list's popup menu open; docs/deaccession.png, the result of a real
# deaccession on a fresh demo register. Needs xvfb, xdotool and imagemagick
# (scripts/install-deps.sh).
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

if [ "${1:-}" = "--deaccession" ]; then
    # Runs inside the X server: a real run on a demo register, captured with its result.
    exe=$2 out=$3 register=$4
    aliases="$register/aliases.ini"
    printf '[Tellarin]\nPATH=%s\n' "$register" > "$aliases"
    VESSARO_ALIASES="$aliases" QT_QPA_PLATFORM=xcb "$exe" &
    app=$!
    trap 'kill "$app" 2>/dev/null || true' EXIT
    win=$(xdotool search --sync --onlyvisible --name '^Vessaro$' | head -1)
    sleep 1
    eval "$(xdotool getwindowgeometry --shell "$win")"
    xdotool mousemove $((X + 40)) $((Y + 12)) click 1
    for id in V00000001 V00000002 X00000000 V00000001 V00000003; do
        xdotool type --delay 30 "$id"
        xdotool key Return
    done
    # 除籍する, then wait for the result dialog.
    xdotool mousemove $((X + 60)) $((Y + 210)) click 1
    sleep 2
    import -window root "$out"
    exit 0
fi

build=${BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target vessaro makeregister
xvfb-run -a -s "-screen 0 300x300x24" bash "$0" --inside "$build/app/vessaro" docs/window.png
echo "wrote docs/window.png"
register=$(mktemp -d)
trap 'rm -rf "$register"' EXIT
"$build/tools/makeregister/makeregister" "$register/demo"
xvfb-run -a -s "-screen 0 360x300x24" bash "$0" --deaccession "$build/app/vessaro" \
    docs/deaccession.png "$register/demo"
echo "wrote docs/deaccession.png"
