#!/usr/bin/env bash
# The format leg of the CI, usable alone: checks that every C++ source of the project
# (tracked, or new and not ignored) is as clang-format lays it out with the committed
# .clang-format. Changes nothing; fails naming the files that differ. To fix a file:
# clang-format -i FILE.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/ci/install-deps.sh
clang-format --version
# third_party/ holds others' sources as they were taken: not laid out anew.
mapfile -t files < <(git ls-files --cached --others --exclude-standard -- '*.cpp' '*.h' \
    ':(exclude)third_party')
[ ${#files[@]} -gt 0 ] || { echo "no C++ sources found" >&2; exit 1; }
bad=()
for f in "${files[@]}"; do
    [ -e "$f" ] || continue  # deleted in the work tree, not yet in the index
    clang-format --dry-run --Werror --style=file "$f" || bad+=("$f")
done
if [ ${#bad[@]} -gt 0 ]; then
    printf 'not formatted: %s\n' "${bad[@]}" >&2
    echo "${#bad[@]} of ${#files[@]} files differ from clang-format's layout" >&2
    exit 1
fi
echo "all ${#files[@]} C++ files formatted"
