#!/usr/bin/env bash
# Installs build-windows/dist/Vessaro-setup.exe silently under wine into a fresh prefix,
# checks the programs, the Start-menu entries and the uninstall entry are there and that
# the installed programs are the dist ones, then uninstalls and checks everything is gone.
set -euo pipefail
cd "$(dirname "$0")/../.."
dist=$PWD/build-windows/dist
[ -f "$dist/Vessaro-setup.exe" ] || { echo "check-installer: no $dist/Vessaro-setup.exe" >&2; exit 1; }

export WINEPREFIX
WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/vessaro-installer.XXXXXX")
export WINEDEBUG=-all
trap 'wineserver -k >/dev/null 2>&1 || true; rm -rf "$WINEPREFIX"' EXIT
wineboot -i >/dev/null 2>&1
wineserver -w

fail() { echo "check-installer: $*" >&2; exit 1; }
target="$WINEPREFIX/drive_c/Program Files/Vessaro"
menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Vessaro"

wine "$dist/Vessaro-setup.exe" /S >/dev/null 2>&1
wineserver -w
for f in vessaro.exe deaccession.exe dbfdump.exe makeregister.exe reindex.exe reinstate.exe \
    README-ja.txt; do
    cmp -s "$dist/$f" "$target/$f" || fail "$f is not installed as built"
done
[ -f "$target/uninstall.exe" ] || fail "no uninstaller"
[ -f "$menu/Vessaro.lnk" ] || fail "no Start-menu entry"
wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Vessaro' /v UninstallString \
    2>/dev/null | grep -q 'uninstall.exe' || fail "no uninstall entry in the registry"

wine "$target/uninstall.exe" /S >/dev/null 2>&1
wineserver -w
# The uninstaller runs from a copy of itself in the temporary folder: wait for it to finish.
for _ in $(seq 1 60); do
    [ ! -e "$target" ] && [ ! -e "$menu" ] && break
    sleep 1
done
[ ! -e "$target" ] || fail "the uninstaller left $target"
[ ! -e "$menu" ] || fail "the uninstaller left the Start-menu entries"
if wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Vessaro' >/dev/null 2>&1; then
    fail "the uninstaller left its registry entry"
fi
echo "check-installer: installed, checked and uninstalled under wine"
