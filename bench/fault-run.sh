#!/usr/bin/env bash
# Kills the batch deaccession at random writes and flushes, re-runs it, and judges what
# the register ends up holding: no listed book may be lost or copied twice. Never run by
# CI; builds nothing.
#
#   bash bench/fault-run.sh [BUILD_DIR] [DATA_DIR]
#
# BUILD_DIR  a build with the targets deaccession and makeregister (default: build-bench
#            beside this script's folder)
# DATA_DIR   where the register and its working copy go (default: $TMPDIR/vessaro-fault);
#            both are deleted at the end
#
# Environment: RECORDS (register size, default 300000), LIST (listed IDs, default 20000),
# KILLS (interrupted runs, default 30), SEED (seeds the choice of kill points; default a
# random seed, printed so that a run can be repeated).
#
# Needs strace (apt-get install strace) and python3-dbfread (for bench/fault_check.py).
#
# First one full run under strace counts the batch's pwrite64 and fdatasync calls (and
# its end state is checked: it must be exact). Then, KILLS times: a fresh copy of the
# register; the batch on it under strace, which sends SIGKILL at the K-th call of a
# syscall chosen at random among pwrite64 and fdatasync (those the full run makes), K at
# random between 1 and that syscall's count; the kill comes as the call is entered, so
# that call does not happen. Then the same list once more without strace, as an operator
# would retry, and bench/fault_check.py judges the end state against the original
# register. Prints per kill: K, syscall, the exit statuses of the killed run (137 when
# the kill came) and of the re-run, the books lost and duplicated, and whether the end
# state is exact; then "kills: N, lost: L, duplicated: D, exact runs: E" (L and D summed
# over the kills). Exits 1 when anything was lost or duplicated or another check failed.
#
# strace keeps its injection counters per thread: when=K is the K-th call of the thread
# that makes it. The count is taken per thread, and a warning is printed when a syscall
# comes from more than one thread (K then no longer numbers the process's calls).
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:-$here/../build-bench}" && pwd)"
data="${2:-${TMPDIR:-/tmp}/vessaro-fault}"
records="${RECORDS:-300000}"
listSize="${LIST:-20000}"
kills="${KILLS:-30}"
seed="${SEED:-$((RANDOM * 32768 + RANDOM))}"

makeregister="$build/tools/makeregister/makeregister"
deaccession="$build/tools/deaccession/deaccession"
check=(/usr/bin/python3 "$here/fault_check.py")
for tool in "$makeregister" "$deaccession"; do
    [[ -x "$tool" ]] || { echo "missing $tool: build the targets first" >&2; exit 1; }
done
command -v strace >/dev/null || { echo "strace is missing (apt-get install strace)" >&2; exit 1; }
/usr/bin/python3 -c 'import dbfread' 2>/dev/null ||
    { echo "python3-dbfread is missing (apt-get install python3-dbfread)" >&2; exit 1; }

register="$data/register"
work="$data/work"
list="$register/list.txt"
rm -rf "$register" "$work"
mkdir -p "$data"
echo "generating a register of $records records and a list of $listSize IDs in $register" >&2
"$makeregister" --records "$records" --list-size "$listSize" "$register" >/dev/null

fresh() {
    rm -rf "$work"
    cp -r "$register" "$work"
}

# The full run: how many of each call it makes, per thread.
fresh
strace -f -qq -o "$data/trace" -e trace=pwrite64,fdatasync \
    "$deaccession" --register "$work" "$list" >/dev/null
declare -A counts
for syscall in pwrite64 fdatasync; do
    perThread=$(awk -v s="$syscall" '$2 ~ "^" s "\\(" { n[$1]++ } END { for (t in n) print n[t] }' "$data/trace")
    threads=$(printf '%s' "$perThread" | grep -c . || true)
    counts[$syscall]=$(printf '%s\n' "$perThread" | sort -g | tail -n 1)
    counts[$syscall]=${counts[$syscall]:-0}
    if ((threads > 1)); then
        echo "warning: $syscall comes from $threads threads; when=K counts per thread" >&2
    fi
done
rm -f "$data/trace"
echo "a full run makes ${counts[pwrite64]} pwrite64 and ${counts[fdatasync]} fdatasync calls" >&2
if ! "${check[@]}" "$register" "$work" "$list" >/dev/null; then
    echo "the full run without a kill does not end exact; see above" >&2
    exit 1
fi
syscalls=()
for syscall in pwrite64 fdatasync; do
    ((counts[$syscall] > 0)) && syscalls+=("$syscall")
done
((${#syscalls[@]} > 0)) || { echo "the batch makes no pwrite64 or fdatasync calls" >&2; exit 1; }

echo "seed $seed" >&2
RANDOM=$seed
echo
echo "| kill | K | syscall | killed run | re-run | lost | duplicated | other | exact |"
echo "|---:|---:|---|---:|---:|---:|---:|---:|---|"
totalLost=0 totalDuplicated=0 exactRuns=0 failed=0
for ((kill = 1; kill <= kills; ++kill)); do
    syscall=${syscalls[RANDOM % ${#syscalls[@]}]}
    k=$(((RANDOM * 32768 + RANDOM) % counts[$syscall] + 1))
    fresh
    # The subshell reports the kill, so the shell's "Killed" notice goes nowhere.
    killed=0
    (
        strace -f -qq -o /dev/null -e trace="$syscall" -e inject="$syscall":signal=KILL:when="$k" \
            "$deaccession" --register "$work" "$list" >/dev/null 2>"$data/killed.err"
        status=$?
        exit $status
    ) 2>/dev/null || killed=$?
    rerun=0
    "$deaccession" --register "$work" "$list" >/dev/null 2>"$data/rerun.err" || rerun=$?
    result=$("${check[@]}" "$register" "$work" "$list" 2>"$data/check.err") || true
    lost=$(sed -n 's/.*lost=\([0-9]*\).*/\1/p' <<<"$result")
    duplicated=$(sed -n 's/.*duplicated=\([0-9]*\).*/\1/p' <<<"$result")
    other=$(sed -n 's/.*other=\([0-9]*\).*/\1/p' <<<"$result")
    exact=$(sed -n 's/.*exact=\([0-9]*\) listed=\([0-9]*\).*/\1 \2/p' <<<"$result")
    if [[ -z "$lost" || -z "$duplicated" || -z "$other" || -z "$exact" ]]; then
        echo "kill $kill: the check failed:" >&2
        cat "$data/check.err" >&2
        exit 1
    fi
    read -r exactIds listed <<<"$exact"
    exactState=no
    if ((exactIds == listed && lost == 0 && duplicated == 0 && other == 0)); then
        exactState=yes
        exactRuns=$((exactRuns + 1))
    fi
    echo "| $kill | $k | $syscall | $killed | $rerun | $lost | $duplicated | $other | $exactState |"
    if ((rerun != 0)); then
        echo "kill $kill: the re-run failed:" >&2
        sed 's/^/    /' "$data/rerun.err" >&2
    fi
    if ((lost + duplicated + other > 0)); then
        echo "kill $kill (K=$k, $syscall):" >&2
        sed 's/^/  /' "$data/check.err" >&2
        failed=1
    fi
    totalLost=$((totalLost + lost))
    totalDuplicated=$((totalDuplicated + duplicated))
done
rm -rf "$register" "$work" "$data/killed.err" "$data/rerun.err" "$data/check.err"

echo
echo "kills: $kills, lost: $totalLost, duplicated: $totalDuplicated, exact runs: $exactRuns"
exit $failed
