#!/usr/bin/env bash
# The clang-tidy leg of the CI, usable alone: runs the checks of the committed .clang-tidy
# (every finding is an error there) over the project's .cpp files, tests included, and over
# the project's headers they include, in two passes:
#   Linux    db/, batch/, idlist/, window/, ui/, app/, tools/ and tests/, from a clang build
#            folder (build-tidy, or BUILD_DIR) that is configured but not built: only Qt's
#            generated sources (moc, uic), which the Qt window's sources include, are made
#            (with the libraries CMake builds before them).
#   Windows  what only the MinGW-w64 cross build compiles (win/, tests/win/,
#            db/file/WinFile.cpp) and every source with code for Windows alone (_WIN32),
#            from a cross build folder (BUILD_DIR with -windows appended) that is only
#            configured: clang-tidy parses them as clang does for x86_64-w64-mingw32, with
#            the MinGW-w64 headers and the cross compiler's C++ library headers.
# About 630 s of processor time: the build for Qt's sources 90 s, the sources 180 s, the
# tests 250 s, the Windows pass 110 s. So about 5.5 minutes on two cores (JOBS=2; 2.3
# without the tests and the Windows pass), 2.3 minutes with JOBS=6 on a busy machine.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${BUILD_DIR:-build-tidy}
windows_build=$build-windows
jobs=${JOBS:-$(nproc)}
triplet=x86_64-w64-mingw32

bash scripts/ci/install-deps.sh
# The cross build's compiler and GoogleTest's sources, as scripts/ci/windows.sh installs
# them; wine too, which cmake/mingw-w64.cmake requires even where nothing is run.
bash scripts/install-deps.sh --only g++-mingw-w64-x86-64-posix wine wine64 googletest
clang-tidy --version

# Without colours in a log: run-clang-tidy always asks for them.
tidy() {
    if [ -t 1 ]; then
        run-clang-tidy -j "$jobs" -quiet "$@"
    else
        run-clang-tidy -j "$jobs" -quiet "$@" 2>&1 | sed -u 's/\x1b\[[0-9;]*m//g'
    fi
}

folders='(db|batch|idlist|window|ui|win|app|tools|tests)'
# The project's .cpp files in the compile commands of the build folder $1, one a line.
own_sources() {
    grep -oE "\"file\": \"$PWD/$folders/[^\"]*\.cpp\"" "$1/compile_commands.json" |
        sed 's/^"file": "//; s/"$//' | sort -u
}
# Each of the files named on standard input as a regular expression matching it alone.
exactly() {
    sed 's/[].[\\*^$+?(){}|]/\\&/g; s/^/^/; s/$/$/'
}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++
mapfile -t generated < <(cmake --build "$build" --target help | grep -o '^[A-Za-z0-9_]*_autogen\b' | sort -u)
[ ${#generated[@]} -eq 0 ] || cmake --build "$build" -j"$jobs" --target "${generated[@]}"
mapfile -t linux_sources < <(own_sources "$build")
[ ${#linux_sources[@]} -gt 0 ] || { echo "no sources to check in $build/compile_commands.json" >&2; exit 1; }

cmake -S . -B "$windows_build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo
mapfile -t windows_sources < <(
    {
        comm -13 <(printf '%s\n' "${linux_sources[@]}") <(own_sources "$windows_build")
        own_sources "$windows_build" | xargs grep -l '_WIN32'
    } | sort -u)
[ ${#windows_sources[@]} -gt 0 ] || { echo "no sources to check in $windows_build/compile_commands.json" >&2; exit 1; }
# The cross compiler's C++ library headers (clang 14 does not find Debian's on its own);
# its other folders hold GCC's intrinsics, for which clang has its own.
mapfile -t cxx_headers < <("$triplet-g++-posix" -xc++ -E -v /dev/null 2>&1 |
    sed -n 's|^ \(/.*/include/c++.*\)$|\1|p')
[ ${#cxx_headers[@]} -gt 0 ] || { echo "$triplet-g++-posix names no C++ library headers" >&2; exit 1; }
windows_args=(-extra-arg=--target=$triplet -extra-arg=-nostdinc++)
for dir in "${cxx_headers[@]}"; do windows_args+=(-extra-arg=-isystem"$dir"); done

mapfile -t windows_files < <(printf '%s\n' "${windows_sources[@]}" | exactly)

# Both passes run, so one run shows every finding.
status=0
echo "clang-tidy on ${#linux_sources[@]} files for Linux"
tidy -p "$build" "^$PWD/$folders/.*\.cpp\$" || status=1
echo "clang-tidy on ${#windows_sources[@]} files for Windows"
tidy -p "$windows_build" "${windows_args[@]}" "${windows_files[@]}" || status=1
exit $status
