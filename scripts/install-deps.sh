#!/usr/bin/env bash
# Installs the Debian 12 packages Vessaro needs to build, test and run, skipping
# those already present. Needs root (or sudo) only when something is missing.
# Packages named as arguments are installed as well (scripts/ci/install-deps.sh adds the
# CI's clang tools this way); with --only first, just the packages named after it (the
# Windows cross build needs none of the Linux window's).
set -euo pipefail

if [ "${1:-}" = --only ]; then
    shift
    packages=("$@")
else
    packages=(
        build-essential cmake ninja-build pkg-config
        libgtest-dev libbenchmark-dev
        libinih-dev nlohmann-json3-dev libcli11-dev
        qt6-base-dev qt6-translations-l10n fonts-ipafont-gothic
        python3 python3-dbfread libdbd-xbase-perl locales
        xvfb xauth imagemagick xdotool time
        "$@"
    )
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
