#!/bin/bash
# End-to-end test of vessaro.exe: makes a register with makeregister, points the alias
# Tellarin at it through %APPDATA%\Vessaro\aliases.ini, lets vessaro_driver work the real
# program (type IDs, 保存, すべて削除, 開く, 除籍する, close), then checks the tables with
# python3-dbfread: exactly the typed IDs that exist moved from MASTER.DBF to JOSEKI.DBF.
#
#   vessaro_exe_test.sh EMULATOR VESSARO_EXE DRIVER_EXE MAKEREGISTER_EXE
#
# EMULATOR runs a Windows program (the cross build's emulator, a ;-separated list; empty
# on Windows itself).
set -euo pipefail

IFS=';' read -r -a emulator <<< "$1"
vessaro=$2
driver=$3
makeregister=$4
here=$(cd "$(dirname "$0")" && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A Unix path as the Windows programs see it under wine (drive Z: is the file system root).
windows_path() {
    if [ ${#emulator[@]} -eq 0 ]; then
        printf '%s' "$1"
    else
        local p=${1//\//\\}
        printf 'Z:%s' "$p"
    fi
}

records=200
"${emulator[@]}" "$makeregister" --records "$records" --list-size 3 "$(windows_path "$work/register")"

mkdir -p "$work/appdata/Vessaro" "$work/run"
printf '[Tellarin]\r\nPATH=%s\r\n' "$(windows_path "$work/register")" \
    > "$work/appdata/Vessaro/aliases.ini"

# Three IDs of the register, one twice, and one it does not hold.
moved=(V00000003 V00000042 V00000150)
typed=(V00000003 NOPE0001 V00000042 V00000150 V00000003)

date_from=$(date +%F)
"${emulator[@]}" "$driver" "$(windows_path "$vessaro")" "$(windows_path "$work/run")" \
    "$(windows_path "$work/appdata")" "$(windows_path "$work/run/list.csv")" \
    "${#moved[@]}" "${typed[@]}"
date_to=$(date +%F)

/usr/bin/python3 "$here/check_deaccession.py" "$work/register" "$date_from" "$date_to" \
    "$records" "${moved[@]}"
