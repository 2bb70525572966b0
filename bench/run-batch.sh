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
# default "1000 10000"), RUNS (runs per configuration, default 5).
#
# For each M the register is generated once, with one list file per N (makeregister
# --list-only). In each run the scan floor, the move floor and the batch each get a fresh
# copy of the register (the move floor and the batch change it), synced to disk before
# the program starts (not timed), so each reads a register that is in the page cache.
# Each program runs under /usr/bin/time -v (wall time also taken around it in
# nanoseconds; peak memory from time's "Maximum resident set size"). The move floor and
# the batch must both move exactly the records the scan floor counts. Reported: medians
# of the runs, the batch's ratio to the move floor, the batch's largest peak memory.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:-$here/../build-bench}" && pwd)"
data="${2:-${TMPDIR:-/tmp}/vessaro-bench}"
sizes="${SIZES:-100000 1000000}"
lists="${LISTS:-1000 10000}"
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

# fresh: replaces the working copy with a new copy of the register, on disk.
fresh() {
    rm -rf "$work"
    cp -r "$register" "$work"
    sync
}

rows=()
for m in $sizes; do
    register="$data/register-$m"
    rm -rf "$register" "$work"
    echo "generating a register of $m records in $register" >&2
    "$makeregister" --records "$m" --list-size 1 "$register" >/dev/null
    for n in $lists; do
        "$makeregister" --records "$m" --list-size "$n" --list-only "$data/list-$m-$n.txt"
    done
    for n in $lists; do
        list="$data/list-$m-$n.txt"
        batchTimes=() floorTimes=() moveTimes=() batchRss=()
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
            if [[ "$moved" != "$expected" || "$floorMoved" != "$expected" ]]; then
                echo "M=$m N=$n run $run: the batch moved $moved records, the move floor" \
                    "$floorMoved, the scan floor counts $expected" >&2
                exit 1
            fi
            echo "M=$m N=$n run $run: batch ${bt}s ${br} KiB, move floor ${mt}s ${mr} KiB," \
                "scan floor ${ft}s ${fr} KiB, moved $moved" >&2
            batchTimes+=("$bt") floorTimes+=("$ft") moveTimes+=("$mt") batchRss+=("$br")
        done
        b=$(printf '%s\n' "${batchTimes[@]}" | median)
        f=$(printf '%s\n' "${floorTimes[@]}" | median)
        mf=$(printf '%s\n' "${moveTimes[@]}" | median)
        rss=$(printf '%s\n' "${batchRss[@]}" | maximum)
        rows+=("$(awk -v m="$m" -v n="$n" -v b="$b" -v f="$f" -v mf="$mf" -v r="$rss" -v moved="$moved" \
            'BEGIN { printf "| %d | %d | %d | %.3f | %.3f | %.3f | %.2f | %.1f |", m, n, moved, b, f, mf, b / mf, r / 1024 }')")
    done
    rm -rf "$register" "$work" "$data"/list-"$m"-*.txt
done
rm -f "$data/floor.out" "$data/move.out" "$data/batch.out" "$log"

echo
echo "Medians of $runs runs; peak memory is the largest of the runs."
echo
echo "| M (records) | N (list) | moved | batch (s) | scan floor (s) | move floor (s) | batch / move floor | batch peak RSS (MiB) |"
echo "|---:|---:|---:|---:|---:|---:|---:|---:|"
printf '%s\n' "${rows[@]}"
