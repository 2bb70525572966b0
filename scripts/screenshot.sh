#!/usr/bin/env bash
# Takes two screenshots under Xvfb: docs/window.png, the window with a few book IDs typed
# in and the list's popup menu open; docs/deaccession.png, the result of a real
# deaccession on a fresh demo register. Needs xvfb, xdotool and imagemagick
# (scripts/install-deps.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

# Inside the X server that xvfb-run started: starts the window (with any environment
# given before the executable), gives it the focus and types the book IDs given, one per
# Enter. Leaves X and Y at the window's position.
start_and_type() {
    local exe=$1
    shift
    QT_QPA_PLATFORM=xcb "$exe" &
    app=$!
    trap 'kill "$app" 2>/dev/null || true' EXIT
    win=$(xdotool search --sync --onlyvisible --name '^Vessaro$' | head -1)
    sleep 1
    # No window manager here: give the window the focus by clicking into the entry field.
    eval "$(xdotool getwindowgeometry --shell "$win")"
    xdotool mousemove $((X + 40)) $((Y + 12)) click 1
    for id in "$@"; do
        xdotool type --delay 30 "$id"
        xdotool key Return
    done
}

if [ "${1:-}" = "--inside" ]; then
    # The window with a few IDs and the popup menu opened on the list.
    exe=$2 out=$3
    start_and_type "$exe" 100234 100235 'B-00017' '図書０１'
    xdotool mousemove $((X + 40)) $((Y + 110)) click 3
    sleep 1
    import -window root "$out"
    exit 0
fi

if [ "${1:-}" = "--deaccession" ]; then
    # A real run on a demo register, captured with its result.
    exe=$2 out=$3 register=$4
    printf '[Tellarin]\nPATH=%s\n' "$register" > "$register/aliases.ini"
    export VESSARO_ALIASES="$register/aliases.ini"
    start_and_type "$exe" V00000001 V00000002 X00000000 V00000001 V00000003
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
