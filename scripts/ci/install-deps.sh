#!/usr/bin/env bash
# Installs what the CI legs need beyond scripts/install-deps.sh: clang 14 with its
# sanitizer runtimes, llvm-symbolizer (llvm) for readable sanitizer stacks, clang-format
# and clang-tidy (with run-clang-tidy). Skips what is already there.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/install-deps.sh clang libclang-rt-dev llvm clang-format clang-tidy
