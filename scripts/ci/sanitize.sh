#!/usr/bin/env bash
# A sanitizer leg of the CI, usable alone (each installs what is missing first):
#   bash scripts/ci/sanitize.sh address   clang 14 with -Werror, AddressSanitizer (leak
#                                          detection on) and UndefinedBehaviorSanitizer:
#                                          builds everything, runs the whole suite (build-asan)
#   bash scripts/ci/sanitize.sh thread    GCC with -Werror and ThreadSanitizer: builds and
#                                          runs the db tests, ctest -L db (build-tsan)
# BUILD_DIR overrides the build folder, JOBS the parallel jobs (default: the cores).
#
# Any sanitizer report fails the leg, also one from a process whose exit status no test
# looks at (a forked child, a tool a test runs): the reports go to files in
# BUILD/sanitizer-logs, which are printed after the tests; a leg with any of them fails.
# Every undefined-behaviour report also ends its program (-fno-sanitize-recover=all).
#
# The clang build is the ASan+UBSan build: clang's warnings come from its front end,
# whatever the optimisation or instrumentation, so a separate plain clang -Werror build
# would cost a whole build and find nothing more.
# ThreadSanitizer is GCC's: clang 14 links its TSan runtime whole, global operator new and
# delete included, which then clash at link time with the replacement operator new of
# tests/db/MemoFileTest.cpp (it records the largest allocation); GCC's TSan runtime is a
# shared library, which a program's own operator new overrides as usual.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
kind=${1:-address}
case "$kind" in
    address)
        build=${BUILD_DIR:-build-asan}
        compiler=clang++
        sanitize=address,undefined
        extra=()
        ;;
    thread)
        build=${BUILD_DIR:-build-tsan}
        compiler=g++
        sanitize=thread
        extra=(-DVESSARO_BUILD_UI=OFF)  # the db tests need no Qt
        ;;
    *)
        echo "usage: $0 [address|thread]" >&2
        exit 2
        ;;
esac
jobs=${JOBS:-$(nproc)}

bash scripts/ci/install-deps.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER="$compiler" \
    -DVESSARO_WERROR=ON -DVESSARO_SANITIZE="$sanitize" "${extra[@]}"
if [ "$kind" = thread ]; then
    cmake --build "$build" -j"$jobs" --target db_tests
else
    cmake --build "$build" -j"$jobs"
fi

logs=$(cd "$build" && pwd)/sanitizer-logs
rm -rf "$logs"
mkdir -p "$logs"
# log_path is common to the sanitizers: a report of any of them lands in $logs/report.PID.
export ASAN_OPTIONS="detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:log_path=$logs/report"
export LSAN_OPTIONS="suppressions=$root/scripts/ci/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$logs/report"
export TSAN_OPTIONS="second_deadlock_stack=1:log_path=$logs/report"
export QT_QPA_PLATFORM=offscreen
labels=()
[ "$kind" = thread ] && labels=(-L db)

status=0
ctest --test-dir "$build" --output-on-failure --no-tests=error -j"$jobs" "${labels[@]}" || status=$?
reports=("$logs"/report.*)
if [ -e "${reports[0]}" ]; then
    for f in "${reports[@]}"; do
        echo "=== sanitizer report $f"
        cat "$f"
    done
    echo "${#reports[@]} sanitizer report(s), printed above" >&2
    status=1
fi
exit "$status"
