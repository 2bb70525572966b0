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
#            move_floor, and dbfdump for INDEX=other (default: build-bench beside this
#            script's folder)
# DATA_DIR   where registers are generated (default: $TMPDIR/vessaro-bench); a
#            1,000,000-record register takes about 1.4 GB, its working copy as much again;
#            both are deleted after their runs
#
# Environment: SIZES (register sizes M, default "100000 1000000"), LISTS (list sizes N,
# default "1000 10000"; the word "all" is a list of every book ID of the register, below),
# RUNS (runs per configuration, default 5), INDEX (0: registers without indexes, the
# default; 1: indexes written by makeregister; other: indexes written by another program,
# below), SETTLE (seconds to wait after each copy is synced, default 2).
#
# With INDEX=1 the registers are made with production indexes (makeregister --index:
# MASTER.MDX with a tag on MS_BOOKID, so the batch's SELECT looks the IDs up in it; an
# empty JOSEKI.MDX of four tags, which the batch keeps up to date as it appends), SIZES
# defaults to "1000000" and LISTS to "100 10000". Each run then also times the batch on a
# fresh copy whose MASTER.DBF has its index flag (header byte 28) cleared, so that the
# SELECT scans the table as without an index (JOSEKI.MDX is still kept up): the scan
# path on the same register. The move floor ignores the indexes.
#
# MASTER_LIVE=1 (with INDEX=1): MASTER.MDX also gets the tag LIVE (MS_BOOKID FOR .NOT.
# DELETED(); makeregister --master-live), whose keys of the moved books the batch's delete
# takes out.
#
# INDEX=other is INDEX=1 on a register whose indexes another dBASE program wrote: the
# register is made without indexes, then "$VESSARO_OTHER_MDX" REGISTER_DIR is run once
# (not timed). That command (outside this project; the variable holds its path) must
# give MASTER.DBF the production index MASTER.MDX with the tags MS_BOOKID (key
# MS_BOOKID) and ISBN (key MS_ISBN) over every record, and JOSEKI.DBF an empty
# JOSEKI.MDX with MS_BOOKID, JSKDATE (MS_JSKDATE), KINGAKU (MS_KINGAKU) and LIVE
# (MS_BOOKID FOR .NOT. DELETED()), setting each table's index flag, as makeregister
# --index does, but written the way that program writes them. The script checks the
# files, the flags and the tag names (dbfdump --tags). Without the variable the
# configuration is skipped with a message.
#
# With an index (INDEX=1 or other) and strace installed, one untimed run of the batch per
# list checks that its SELECT used MASTER.MDX: it must read less than a tenth of
# MASTER.DBF (skipped for LISTS=all, which reads every record either way).
#
# LISTS=all: the list holds every book ID of the register, V00000001 to the register's
# size, once (makeregister's lists hold about 99% of the IDs, 1% unknown ones and a
# duplicate). Its rows go to a table of their own that gives the move floor's peak memory
# too.
#
# For each M the register is generated once, with one list file per N (makeregister
# --list-only). In each run the scan floor, the move floor and the batch each get a fresh
# copy of the register (the move floor and the batch change it), synced to disk before
# the program starts and left SETTLE seconds (not timed), so each reads a register that
# is in the page cache. The scan floor goes first (it counts the records to move); the
# move floor and the batch take turns to go first: odd runs time the move floor, then the
# batch (then, with an index, the batch on the unflagged master), even runs the reverse.
# Each program runs under /usr/bin/time -v (wall time also taken around it in
# nanoseconds; peak memory from time's "Maximum resident set size"). The move floor and
# the batch must both move exactly the records the scan floor counts. Reported: medians
# of the runs, the batch's ratio to the move floor, the batch's largest peak memory.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:-$here/../build-bench}" && pwd)"
data="${2:-${TMPDIR:-/tmp}/vessaro-bench}"
index="${INDEX:-0}"
case "$index" in
0)
    sizes="${SIZES:-100000 1000000}"
    lists="${LISTS:-1000 10000}"
    indexOption=()
    ;;
1 | other)
    sizes="${SIZES:-1000000}"
    lists="${LISTS:-100 10000}"
    indexOption=()
    if [[ "$index" == 1 ]]; then indexOption=(--index); fi
    if [[ "$index" == 1 && "${MASTER_LIVE:-0}" == 1 ]]; then indexOption+=(--master-live); fi
    ;;
*)
    echo "INDEX must be 0, 1 or other" >&2
    exit 2
    ;;
esac
runs="${RUNS:-5}"

if [[ "$index" == other && -z "${VESSARO_OTHER_MDX:-}" ]]; then
    echo "INDEX=other skipped: set VESSARO_OTHER_MDX to the command that writes the other" \
        "program's MASTER.MDX and JOSEKI.MDX into a register folder" >&2
    exit 0
fi

makeregister="$build/tools/makeregister/makeregister"
deaccession="$build/tools/deaccession/deaccession"
floor="$build/bench/floor"
moveFloor="$build/bench/move_floor"
dbfdump="$build/tools/dbfdump/dbfdump"
tools=("$makeregister" "$deaccession" "$floor" "$moveFloor")
[[ "$index" == other ]] && tools+=("$dbfdump" "$VESSARO_OTHER_MDX")
for tool in "${tools[@]}"; do
    [[ -x "$tool" ]] || { echo "missing $tool: build the targets first" >&2; exit 1; }
done
[[ -x /usr/bin/time ]] || { echo "/usr/bin/time is missing (apt-get install time)" >&2; exit 1; }
strace=""
if [[ "$index" != 0 ]]; then
    strace="$(command -v strace || true)"
    [[ -n "$strace" ]] ||
        echo "strace is missing (apt-get install strace): the batch's use of MASTER.MDX is" \
            "not checked" >&2
fi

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

# The timed programs, each on a fresh copy; each sets its time, peak memory and count.
runMove() {
    fresh
    read -r mt mr < <(timed "$data/move.out" "$moveFloor" "$work" "$list")
    floorMoved=$(cat "$data/move.out")
}
runBatch() {
    fresh
    read -r bt br < <(timed "$data/batch.out" "$deaccession" --register "$work" "$list")
    moved=$(cat "$data/batch.out")
}
runScanned() {
    fresh noflag
    read -r st sr < <(timed "$data/scan.out" "$deaccession" --register "$work" "$list")
    scanMoved=$(cat "$data/scan.out")
}

# indexByte FILE OFFSET: the byte at OFFSET of FILE, as a number.
indexByte() { od -An -tu1 -j "$2" -N1 "$1" | tr -d ' '; }

# checkOtherIndex: the other program's indexes are there (names in any case, as the
# engine finds them), flagged, with the tags named above (in any order).
checkOtherIndex() {
    local table mdx tags expected
    for table in MASTER JOSEKI; do
        mdx=$(find "$register" -maxdepth 1 -iname "$table.MDX" | head -n 1)
        [[ -n "$mdx" ]] || {
            echo "$VESSARO_OTHER_MDX wrote no $table.MDX in $register" >&2
            exit 1
        }
        [[ "$(indexByte "$register/$table.DBF" 28)" == 1 ]] || {
            echo "$table.DBF's production index flag (byte 28) is not set" >&2
            exit 1
        }
        tags=$("$dbfdump" --tags "$mdx" |
            sed -n 's/.*"tag":"\([^"]*\)","key":"\([^"]*\)","for":"\([^"]*\)".*/\1 \2 \3/p' | sort)
        if [[ "$table" == MASTER ]]; then
            expected=$(printf '%s\n' "ISBN MS_ISBN " "MS_BOOKID MS_BOOKID " | sort)
        else
            expected=$(printf '%s\n' "JSKDATE MS_JSKDATE " "KINGAKU MS_KINGAKU " \
                "LIVE MS_BOOKID .NOT. DELETED()" "MS_BOOKID MS_BOOKID " | sort)
        fi
        [[ "$tags" == "$expected" ]] || {
            printf '%s.MDX holds the tags\n%s\ninstead of\n%s\n' "$table" "$tags" "$expected" >&2
            exit 1
        }
    done
}

# checkIndexUsed N: one untimed batch under strace; its reads of MASTER.DBF must stay under
# a tenth of the table (else the SELECT scanned it, the index refused or not used).
checkIndexUsed() {
    [[ -n "$strace" && "$1" != all ]] || return 0
    fresh
    "$strace" -f -y -e trace=read,pread64,readv,preadv,preadv2 -o "$data/strace.log" \
        "$deaccession" --register "$work" "$list" >/dev/null
    local size read
    size=$(stat -c %s "$work/MASTER.DBF")
    read=$(awk '/MASTER\.DBF>/ { n = $NF; if (n > 0) sum += n } END { printf "%d\n", sum }' \
        "$data/strace.log")
    rm -f "$data/strace.log"
    if ((read * 10 >= size)); then
        echo "M=$m N=$1: the batch read $read bytes of MASTER.DBF ($size bytes): its SELECT" \
            "did not use MASTER.MDX" >&2
        exit 1
    fi
    echo "M=$m N=$1: the batch's SELECT used MASTER.MDX (read $read of $size bytes of" \
        "MASTER.DBF)" >&2
}

rows=() allRows=()
for m in $sizes; do
    register="$data/register-$m"
    rm -rf "$register" "$work"
    echo "generating a register of $m records in $register" >&2
    "$makeregister" --records "$m" --list-size 1 "${indexOption[@]}" "$register" >/dev/null
    if [[ "$index" == other ]]; then
        echo "indexing it with $VESSARO_OTHER_MDX" >&2
        start=$(date +%s)
        "$VESSARO_OTHER_MDX" "$register" >&2
        echo "indexed in $(($(date +%s) - start)) s" >&2
        checkOtherIndex
    fi
    for n in $lists; do
        listFile="$data/list-$m-$n.txt"
        rm -f "$listFile"
        if [[ "$n" == all ]]; then
            # Every ID once, as makeregister numbers the books (RegisterGenerator::bookId).
            awk -v m="$m" 'BEGIN { for (i = 1; i <= m; ++i) printf "V%08d\r\n", i }' >"$listFile"
        else
            "$makeregister" --records "$m" --list-size "$n" --list-only "$listFile"
        fi
    done
    for n in $lists; do
        list="$data/list-$m-$n.txt"
        if [[ "$index" != 0 ]]; then checkIndexUsed "$n"; fi
        batchTimes=() floorTimes=() moveTimes=() batchRss=() moveRss=() scanTimes=()
        for ((run = 1; run <= runs; ++run)); do
            fresh
            read -r ft fr < <(timed "$data/floor.out" "$floor" "$work/MASTER.DBF" "$list")
            expected=$(cat "$data/floor.out")
            scanMoved=$expected st=0 sr=0
            if ((run % 2 == 1)); then
                runMove
                runBatch
                if [[ "$index" != 0 ]]; then runScanned; fi
            else
                if [[ "$index" != 0 ]]; then runScanned; fi
                runBatch
                runMove
            fi
            if [[ "$moved" != "$expected" || "$floorMoved" != "$expected" ||
                "$scanMoved" != "$expected" ]]; then
                echo "M=$m N=$n run $run: the batch moved $moved records (on the unflagged" \
                    "master $scanMoved), the move floor $floorMoved, the scan floor counts" \
                    "$expected" >&2
                exit 1
            fi
            first="move floor first"
            ((run % 2 == 0)) && first="batch first"
            unflagged=""
            [[ "$index" != 0 ]] && unflagged=", batch on the unflagged master ${st}s ${sr} KiB"
            echo "M=$m N=$n run $run ($first): batch ${bt}s ${br} KiB, move floor ${mt}s" \
                "${mr} KiB, scan floor ${ft}s ${fr} KiB, moved $moved$unflagged" >&2
            batchTimes+=("$bt") floorTimes+=("$ft") moveTimes+=("$mt") batchRss+=("$br")
            moveRss+=("$mr") scanTimes+=("$st")
        done
        b=$(printf '%s\n' "${batchTimes[@]}" | median)
        f=$(printf '%s\n' "${floorTimes[@]}" | median)
        mf=$(printf '%s\n' "${moveTimes[@]}" | median)
        rss=$(printf '%s\n' "${batchRss[@]}" | maximum)
        mrss=$(printf '%s\n' "${moveRss[@]}" | maximum)
        if [[ "$n" == all ]]; then
            allRows+=("$(awk -v m="$m" -v b="$b" -v mf="$mf" -v r="$rss" -v mr="$mrss" -v moved="$moved" \
                'BEGIN { printf "| %d | %d | %d | %.3f | %.3f | %.2f | %.1f | %.1f |", m, m, moved, b, mf, b / mf, r / 1024, mr / 1024 }')")
            continue
        fi
        if [[ "$index" != 0 ]]; then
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
echo "Medians of $runs runs (the move floor and the batch taking turns to go first); peak"
echo "memory is the largest of the runs."
case "$index" in
1) echo "Indexes written by makeregister ${indexOption[*]}." ;;
other) echo "Indexes written by $VESSARO_OTHER_MDX." ;;
esac
if ((${#rows[@]} > 0)); then
    echo
    if [[ "$index" != 0 ]]; then
        echo "| M (records) | N (list) | moved | batch, indexed (s) | batch, master scanned (s) | move floor (s) | indexed / move floor | indexed / scanned | batch peak RSS (MiB) |"
        echo "|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
    else
        echo "| M (records) | N (list) | moved | batch (s) | scan floor (s) | move floor (s) | batch / move floor | batch peak RSS (MiB) |"
        echo "|---:|---:|---:|---:|---:|---:|---:|---:|"
    fi
    printf '%s\n' "${rows[@]}"
fi
if ((${#allRows[@]} > 0)); then
    echo
    echo "Every book ID listed:"
    echo
    echo "| M (records) | N (list) | moved | batch (s) | move floor (s) | batch / move floor | batch peak RSS (MiB) | move floor peak RSS (MiB) |"
    echo "|---:|---:|---:|---:|---:|---:|---:|---:|"
    printf '%s\n' "${allRows[@]}"
fi
