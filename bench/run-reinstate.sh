#!/usr/bin/env bash
# Times reinstate against the deaccession of the same list on a generated register (each
# tool as a whole process), and prints a Markdown table: reinstate must take no longer
# than the deaccession it undoes.
#
#   bash bench/run-reinstate.sh [BUILD_DIR] [DATA_DIR]
#
# BUILD_DIR  a Release build with the targets makeregister, deaccession and reinstate
#            (default: build-bench beside this script's folder)
# DATA_DIR   where the register is generated (default: $TMPDIR/vessaro-bench-reinstate); a
#            1,000,000-record register takes about 1.4 GB, its working copy as much again;
#            both are deleted at the end
#
# Environment: SIZE (register size M, default 1000000), LIST (list size N, default 10000),
# RUNS (rounds, default 5), INDEX (0: no indexes, the default; 1: makeregister --index, so
# that both tools look the IDs up in MASTER.MDX's tag MS_BOOKID and keep JOSEKI.MDX's
# LIVE tag), MASTER_LIVE (1 with INDEX=1: MASTER.MDX gets the tag LIVE too, whose keys the
# deaccession takes out and the reinstate gives back), SETTLE (seconds to wait after each
# sync, default 2).
#
# The list: the books of makeregister's list of N IDs that the deaccession moves (about
# 99%), as its dry run names them. Each round: a fresh copy of the register, synced and
# left SETTLE seconds (not timed);
# the deaccession of the list timed; the copy synced and left again; the reinstate of the
# same list timed on it. The reinstate must report as many books as the deaccession moved.
# Each program runs under /usr/bin/time -v (wall time taken around it in nanoseconds, peak
# memory from "Maximum resident set size"). Reported: medians of the rounds, the ratio
# reinstate / deaccession, the largest peak memory of each.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:-$here/../build-bench}" && pwd)"
data="${2:-${TMPDIR:-/tmp}/vessaro-bench-reinstate}"
size="${SIZE:-1000000}"
listSize="${LIST:-10000}"
runs="${RUNS:-5}"
index="${INDEX:-0}"
options=()
if [[ "$index" == 1 ]]; then options=(--index); fi
if [[ "$index" == 1 && "${MASTER_LIVE:-0}" == 1 ]]; then options+=(--master-live); fi

makeregister="$build/tools/makeregister/makeregister"
deaccession="$build/tools/deaccession/deaccession"
reinstate="$build/tools/reinstate/reinstate"
for tool in "$makeregister" "$deaccession" "$reinstate"; do
    [[ -x "$tool" ]] || { echo "missing $tool: build the targets first" >&2; exit 1; }
done
[[ -x /usr/bin/time ]] || { echo "/usr/bin/time is missing (apt-get install time)" >&2; exit 1; }

mkdir -p "$data"
register="$data/register"
work="$data/work"
log="$data/time.log"
# The run records go to a folder of the bench, not the user's.
export XDG_DATA_HOME="$data/records"
trap 'rm -rf "$register" "$work" "$XDG_DATA_HOME"' EXIT

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
maximum() { sort -g | tail -n 1; }

# timed OUTFILE COMMAND...: runs COMMAND under /usr/bin/time -v with its output in OUTFILE;
# prints "seconds peak_kib".
timed() {
    local out="$1"
    shift
    local start end rss
    start=$(date +%s%N)
    /usr/bin/time -v -o "$log" "$@" >"$out"
    end=$(date +%s%N)
    rss=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$log")
    awk -v s="$start" -v e="$end" -v r="$rss" 'BEGIN { printf "%.4f %d\n", (e - s) / 1e9, r }'
}

settle() {
    sync
    sleep "${SETTLE:-2}"
}

rm -rf "$register"
"$makeregister" --records "$size" --list-size "$listSize" "${options[@]}" "$register" >/dev/null
# makeregister's list also names unknown IDs, a repeated one and books the host deleted
# without a copy, which reinstate refuses (a copy missing): both tools get the list of the
# books the deaccession moves, as its dry run tells them (not timed).
list="$data/movable.txt"
"$deaccession" --register "$register" --dry-run "$register/list.txt" |
    awk -F'\t' '$3 == "移動" { printf "%s\r\n", $2 }' >"$list"
[[ -s "$list" ]] || { echo "the deaccession's dry run named no book to move" >&2; exit 1; }

dTimes=()
rTimes=()
dPeaks=()
rPeaks=()
for ((round = 1; round <= runs; ++round)); do
    rm -rf "$work"
    cp -r "$register" "$work"
    settle
    read -r dt dr < <(timed "$data/deaccession.out" "$deaccession" --register "$work" "$list")
    moved=$(cat "$data/deaccession.out")
    settle
    read -r rt rr < <(timed "$data/reinstate.out" "$reinstate" --register "$work" "$list")
    reinstated=$(sed -n 's/^\([0-9]*\)件の除籍を取り消しました$/\1/p' "$data/reinstate.out")
    if [[ "$reinstated" != "$moved" ]]; then
        echo "round $round: the deaccession moved $moved books, the reinstate gave back" \
            "'$reinstated'" >&2
        exit 1
    fi
    dTimes+=("$dt")
    rTimes+=("$rt")
    dPeaks+=("$dr")
    rPeaks+=("$rr")
    echo "round $round: deaccession $dt s, reinstate $rt s ($moved books)" >&2
done

d=$(printf '%s\n' "${dTimes[@]}" | median)
r=$(printf '%s\n' "${rTimes[@]}" | median)
dp=$(printf '%s\n' "${dPeaks[@]}" | maximum)
rp=$(printf '%s\n' "${rPeaks[@]}" | maximum)
indexText="none"
if [[ "$index" == 1 ]]; then indexText="MASTER.MDX, JOSEKI.MDX"; fi
if [[ "$index" == 1 && "${MASTER_LIVE:-0}" == 1 ]]; then indexText="$indexText, MASTER LIVE"; fi
echo "| M | N | indexes | books | deaccession (s) | reinstate (s) | reinstate / deaccession | peak MB (deaccession / reinstate) | runs |"
echo "|---|---|---|---|---|---|---|---|---|"
awk -v m="$size" -v n="$listSize" -v ix="$indexText" -v b="$moved" -v d="$d" -v r="$r" \
    -v dp="$dp" -v rp="$rp" -v runs="$runs" \
    'BEGIN { printf "| %d | %d | %s | %d | %.3f | %.3f | %.2f | %.0f / %.0f | %d |\n", m, n, ix, b, d, r, r / d, dp / 1024, rp / 1024, runs }'
