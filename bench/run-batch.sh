#!/usr/bin/env bash
# Times the batch deaccession (the deaccession tool as a whole process: select, copy,
# delete) against two floors on the same generated registers, and prints a Markdown table:
# the scan floor (bench/floor.cpp: one sequential read of MASTER.DBF and a hash look-up per
# record) and the move floor (bench/move_floor.cpp: the same read, then the copies
# appended to JOSEKI.DBF/.DBT, flushed with fdatasync, and the master records marked
# deleted and flushed, with the fewest writes and no locks or checks).
#
#   bash bench/run-batch.sh [BUILD_DIR] [DATA_DIR]
#
# BUILD_DIR  a Release build with the targets deaccession, makeregister, floor and
#            move_floor (default: build-bench beside this script's folder)
# DATA_DIR   where registers are generated (default: $TMPDIR/vessaro-bench); a
#            1,000,000-record register takes about 1.4 GB, its working copy as much again;
#            both are deleted after their runs
#
# Environment: SIZES (register sizes M, default "100000 1000000"), LISTS (list sizes N,
# default "1000 10000"), RUNS (runs per configuration, default 5), INDEX (1: indexed
# registers, see below; default 0), SETTLE (seconds to wait after each copy is synced,
# default 2).
#
# With INDEX=1 the registers are made with production indexes (makeregister --index:
# MASTER.MDX with a tag on MS_BOOKID, so the batch's SELECT looks the IDs up in it; an
# empty JOSEKI.MDX of four tags, which the batch keeps up to date as it appends), SIZES
# defaults to "1000000" and LISTS to "100 10000". Each run then also times the batch on a
# fresh copy whose MASTER.DBF has its index flag (header byte 28) cleared, so that the
# SELECT scans the table as without an index (JOSEKI.MDX is still kept up): the scan
# path on the same register. The move floor ignores the indexes.
#
# For each M the register is generated once, with one list file per N (makeregister
# --list-only). In each run the scan floor, the move floor and the batch each get a fresh
# copy of the register (the move floor and the batch change it), synced to disk before
# the program starts and left SETTLE seconds (not timed), so each reads a register that
# is in the page cache.
# Each program runs under /usr/bin/time -v (wall time also taken around it in
# nanoseconds; peak memory from time's "Maximum resident set size"). The move floor and
# the batch must both move exactly the records the scan floor counts. Reported: medians
# of the runs, the batch's ratio to the move floor, the batch's largest peak memory.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:-$here/../build-bench}" && pwd)"
data="${2:-${TMPDIR:-/tmp}/vessaro-bench}"
index="${INDEX:-0}"
if [[ "$index" == 1 ]]; then
    sizes="${SIZES:-1000000}"
    lists="${LISTS:-100 10000}"
    indexOption=(--index)
else
    sizes="${SIZES:-100000 1000000}"
    lists="${LISTS:-1000 10000}"
    indexOption=()
fi
runs="${RUNS:-5}"

makeregister="$build/tools/makeregister/makeregister"
deaccession="$build/tools/deaccession/deaccession"
floor="$build/bench/floor"
moveFloor="$build/bench/move_floor"
for tool in "$makeregister" "$deaccession" "$floor" "$moveFloor"; do
    [[ -x "$tool" ]] || { echo "missing $tool: build the targets first" >&2; exit 1; }
done
[[ -x /usr/bin/time ]] || { echo "/usr/bin/time is missing (apt-get install time)" >&2; exit 1; }

mkdir -p "$data"
work="$data/work"
log="$data/time.log"

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
maximum() { sort -g | tail -n 1; }

# timed OUTFILE COMMAND...: runs COMMAND under /usr/bin/time -v with its output in OUTFILE;
# prints "seconds peak_kib".
timed() {
    local out="$1"
    shift
    local start end
    start=$(date +%s%N)
    /usr/bin/time -v -o "$log" "$@" >"$out"
    end=$(date +%s%N)
    local rss
    rss=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$log")
    awk -v s="$start" -v e="$end" -v r="$rss" 'BEGIN { printf "%.4f %d\n", (e - s) / 1e9, r }'
}

# fresh [noflag]: replaces the working copy with a new copy of the register, on disk; with
# noflag, MASTER.DBF's production index flag cleared (the SELECT then scans).
fresh() {
    rm -rf "$work"
    cp -r "$register" "$work"
    if [[ "${1:-}" == noflag ]]; then
        printf '\x00' | dd of="$work/MASTER.DBF" bs=1 seek=28 count=1 conv=notrunc status=none
    fi
    sync
    # On a file system mounted with discard, the blocks of the copy just removed are
    # discarded in the background for a while after the sync; flushes issued meanwhile
    # wait behind them (a 15 ms batch then takes 60-75 ms). Not timed.
    sleep "${SETTLE:-2}"
}

rows=()
for m in $sizes; do
    register="$data/register-$m"
    rm -rf "$register" "$work"
    echo "generating a register of $m records in $register" >&2
    "$makeregister" --records "$m" --list-size 1 "${indexOption[@]}" "$register" >/dev/null
    for n in $lists; do
        "$makeregister" --records "$m" --list-size "$n" --list-only "$data/list-$m-$n.txt"
    done
    for n in $lists; do
        list="$data/list-$m-$n.txt"
        batchTimes=() floorTimes=() moveTimes=() batchRss=() scanTimes=()
        for ((run = 1; run <= runs; ++run)); do
            fresh
            read -r ft fr < <(timed "$data/floor.out" "$floor" "$work/MASTER.DBF" "$list")
            fresh
            read -r mt mr < <(timed "$data/move.out" "$moveFloor" "$work" "$list")
            fresh
            read -r bt br < <(timed "$data/batch.out" "$deaccession" --register "$work" "$list")
            expected=$(cat "$data/floor.out")
            moved=$(cat "$data/batch.out")
            floorMoved=$(cat "$data/move.out")
            scanMoved=$expected st=0
            if [[ "$index" == 1 ]]; then
                fresh noflag
                read -r st sr < <(timed "$data/scan.out" "$deaccession" --register "$work" "$list")
                scanMoved=$(cat "$data/scan.out")
            fi
            if [[ "$moved" != "$expected" || "$floorMoved" != "$expected" ||
                "$scanMoved" != "$expected" ]]; then
                echo "M=$m N=$n run $run: the batch moved $moved records (on the unflagged" \
                    "master $scanMoved), the move floor $floorMoved, the scan floor counts" \
                    "$expected" >&2
                exit 1
            fi
            unflagged=""
            [[ "$index" == 1 ]] && unflagged=", batch on the unflagged master ${st}s ${sr} KiB"
            echo "M=$m N=$n run $run: batch ${bt}s ${br} KiB, move floor ${mt}s ${mr} KiB," \
                "scan floor ${ft}s ${fr} KiB, moved $moved$unflagged" >&2
            batchTimes+=("$bt") floorTimes+=("$ft") moveTimes+=("$mt") batchRss+=("$br")
            scanTimes+=("$st")
        done
        b=$(printf '%s\n' "${batchTimes[@]}" | median)
        f=$(printf '%s\n' "${floorTimes[@]}" | median)
        mf=$(printf '%s\n' "${moveTimes[@]}" | median)
        rss=$(printf '%s\n' "${batchRss[@]}" | maximum)
        if [[ "$index" == 1 ]]; then
            sb=$(printf '%s\n' "${scanTimes[@]}" | median)
            rows+=("$(awk -v m="$m" -v n="$n" -v b="$b" -v sb="$sb" -v mf="$mf" -v r="$rss" -v moved="$moved" \
                'BEGIN { printf "| %d | %d | %d | %.3f | %.3f | %.3f | %.2f | %.2f | %.1f |", m, n, moved, b, sb, mf, b / mf, b / sb, r / 1024 }')")
            continue
        fi
        rows+=("$(awk -v m="$m" -v n="$n" -v b="$b" -v f="$f" -v mf="$mf" -v r="$rss" -v moved="$moved" \
            'BEGIN { printf "| %d | %d | %d | %.3f | %.3f | %.3f | %.2f | %.1f |", m, n, moved, b, f, mf, b / mf, r / 1024 }')")
    done
    rm -rf "$register" "$work" "$data"/list-"$m"-*.txt
done
rm -f "$data/floor.out" "$data/move.out" "$data/batch.out" "$data/scan.out" "$log"

echo
echo "Medians of $runs runs; peak memory is the largest of the runs."
echo
if [[ "$index" == 1 ]]; then
    echo "| M (records) | N (list) | moved | batch, indexed (s) | batch, master scanned (s) | move floor (s) | indexed / move floor | indexed / scanned | batch peak RSS (MiB) |"
    echo "|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
    printf '%s\n' "${rows[@]}"
    exit 0
fi
echo "| M (records) | N (list) | moved | batch (s) | scan floor (s) | move floor (s) | batch / move floor | batch peak RSS (MiB) |"
echo "|---:|---:|---:|---:|---:|---:|---:|---:|"
printf '%s\n' "${rows[@]}"
