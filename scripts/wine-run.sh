#!/usr/bin/env bash
# Runs a Windows program under 64-bit Wine in the given prefix, without Wine's own chatter:
#   scripts/wine-run.sh PREFIX PROGRAM.exe [ARGUMENTS...]
# CMake uses it to run the cross-built tests. It fails with one line saying what is missing, so a
# check that needs Wine says why it could not run.
set -euo pipefail

if [ $# -lt 2 ]; then
    echo "usage: $0 PREFIX PROGRAM.exe [ARGUMENTS...]" >&2
    exit 2
fi
prefix=$1
shift

wine=/usr/lib/wine/wine64
if [ ! -x "$wine" ]; then
    echo "wine-run: 64-bit Wine is not installed ($wine is missing; Debian package wine64, which scripts/build-windows.sh installs)" >&2
    exit 127
fi
if [ ! -f "$prefix/system.reg" ]; then
    echo "wine-run: no Wine prefix in $prefix (scripts/build-windows.sh creates it)" >&2
    exit 127
fi

export WINEPREFIX="$prefix" WINEARCH=win64 WINELOADER="$wine"
export WINEDEBUG="${WINEDEBUG:--all}" WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
exec "$wine" "$@"
