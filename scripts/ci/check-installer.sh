#!/usr/bin/env bash
# Installs build-windows/dist/Vessaro-setup.exe silently under wine into a fresh prefix,
# checks the programs, the Start-menu entries (the window's starting in the shared documents
# folder) and the uninstall entry are there and that the installed programs are the dist
# ones, then uninstalls and checks everything is gone.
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
# The window's shortcut starts in the shared documents folder, not in the install folder:
# the working folder as the shortcut stores it (the shell link format's WORKING_DIR string).
start=$(python3 - "$menu/Vessaro.lnk" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
flags = struct.unpack_from("<I", data, 0x14)[0]
at = 0x4C
if flags & 0x01:  # HasLinkTargetIDList
    at += 2 + struct.unpack_from("<H", data, at)[0]
if flags & 0x02:  # HasLinkInfo
    at += struct.unpack_from("<I", data, at)[0]
wide = flags & 0x80  # IsUnicode
for bit in (0x04, 0x08, 0x10):  # NAME_STRING, RELATIVE_PATH, WORKING_DIR
    if not flags & bit:
        continue
    count = struct.unpack_from("<H", data, at)[0]
    size = count * (2 if wide else 1)
    text = data[at + 2:at + 2 + size].decode("utf-16-le" if wide else "latin-1", "replace")
    at += 2 + size
    if bit == 0x10:
        print(text.rstrip("\0"))
PY
)
public=$(wine cmd /c 'echo %PUBLIC%' 2>/dev/null | tr -d '\r\n')
[ -n "$start" ] || fail "the Start-menu entry has no start folder"
[ "${start,,}" = "${public,,}\\documents" ] ||
    fail "the Start-menu entry starts in '$start', not in the shared documents ($public\\Documents)"
[ -d "$(winepath -u "$start" 2>/dev/null)" ] || fail "the start folder $start does not exist"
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
