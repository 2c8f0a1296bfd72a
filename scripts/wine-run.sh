#!/usr/bin/env bash
# Runs a Windows program under 64-bit Wine in the given prefix, without Wine's own chatter:
#   scripts/wine-run.sh PREFIX PROGRAM.exe [ARGUMENTS...]
# or makes a new prefix there, first removing whatever the folder held:
#   scripts/wine-run.sh --create PREFIX
# CMake uses it to run the cross-built tests. It fails with one line saying what is missing, so a
# check that needs Wine says why it could not run.
set -euo pipefail

usage="usage: $0 PREFIX PROGRAM.exe [ARGUMENTS...] | $0 --create PREFIX"
[ $# -ge 2 ] || { echo "$usage" >&2; exit 2; }
create=0
if [ "$1" = --create ]; then
    [ $# -eq 2 ] || { echo "$usage" >&2; exit 2; }
    create=1
    shift
fi
prefix=$1
shift

wine=/usr/lib/wine/wine64
if [ ! -x "$wine" ]; then
    echo "wine-run: 64-bit Wine is not installed ($wine is missing; Debian package wine64, which scripts/build-windows.sh installs)" >&2
    exit 127
fi

export WINEPREFIX="$prefix" WINEARCH=win64 WINELOADER="$wine"
export WINEDEBUG="${WINEDEBUG:--all}" WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"

if [ $create = 1 ]; then
    rm -rf "$prefix"
    # No Mono and no Gecko (the overrides above): nothing here needs .NET or an HTML engine, and
    # their installers would ask.
    "$wine" wineboot --init >/dev/null 2>&1 || true
    /usr/lib/wine/wineserver64 -w
    [ -f "$prefix/system.reg" ] || { echo "wine-run: Wine could not create its prefix in $prefix" >&2; exit 1; }
    exit 0
fi

if [ ! -f "$prefix/system.reg" ]; then
    echo "wine-run: no Wine prefix in $prefix (scripts/build-windows.sh creates it)" >&2
    exit 127
fi
exec "$wine" "$@"
