#!/usr/bin/env bash
# What the aarch64 binaries need from the system they are installed on: for the arm64 package that
# is Raspberry Pi OS bookworm or another Debian 12 arm64 system. Every library they import is one
# that Debian 12 ships for arm64 (the file is owned by an installed arm64 package; every package
# here comes from Debian 12's archive), they import the same libraries as the x86-64 build's
# binaries, and no symbol version they ask for is newer than Debian 12's C library and C++ runtime
# have, nor missing from the library that defines it. The imports are listed. Their segments are
# aligned to 64 KiB, so they load under kernels with 4, 16 (the Raspberry Pi 5's) or 64 KiB pages.
#
#   imports-checks.sh AARCH64_BUILD_DIR X86_64_BUILD_DIR
source "$(dirname "$0")/../packaging/check-helpers.sh"

[ $# -eq 2 ] || give_up "usage: $0 AARCH64_BUILD_DIR X86_64_BUILD_DIR"
arm_build=$1 x86_build=$2

# The newest symbol versions of Debian 12 (bookworm): glibc 2.36, and GCC 12's C++ runtime.
declare -A debian12_newest=([GLIBC]=2.36 [GLIBCXX]=3.4.30 [CXXABI]=1.3.13)

# The four binaries a package installs, by the path below a build tree, for one architecture.
binaries_of() {
    local build=$1 arch=$2 release="$1/VivivurDezidori_artefacts/Release"
    echo "$release/VST3/Vivivur Dezidori.vst3/Contents/$arch-linux/Vivivur Dezidori.so"
    echo "$release/LV2/Vivivur Dezidori.lv2/libVivivur Dezidori.so"
    echo "$release/Standalone/vivivur-dezidori"
    echo "$build/tools/vivivur-render"
}

needed_libraries() {
    readelf -d --wide "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p' | LC_ALL=C sort
}

# The same, but for the dynamic loader, whose name is the processor's own (the x86-64 plug-ins
# name it for a symbol of its own; both systems' loaders come with the C library).
needed_libraries_but_the_loader() {
    needed_libraries "$1" | grep -v '^ld-linux' || true
}

# "LIBRARY VERSION" for every versioned symbol the binary asks for.
needed_versions() {
    readelf -V --wide "$1" | awk '
        /^Version needs section/ { inside = 1; next }
        /^Version (symbols|definition) section/ { inside = 0 }
        inside && / File: / { for (i = 1; i <= NF; i++) if ($i == "File:") file = $(i + 1) }
        inside && / Name: / { for (i = 1; i <= NF; i++) if ($i == "Name:") print file, $(i + 1) }' | LC_ALL=C sort -u
}

# The symbol versions a library file defines.
defined_versions() {
    readelf -V --wide "$1" | awk '
        /^Version definition section/ { inside = 1; next }
        /^Version (symbols|needs) section/ { inside = 0 }
        inside && / Name: / { for (i = 1; i <= NF; i++) if ($i == "Name:") print $(i + 1) }'
}

# The arm64 library file of a soname, as the aarch64 dynamic loader finds it.
library_file() {
    local folder
    for folder in /lib/aarch64-linux-gnu /usr/lib/aarch64-linux-gnu; do
        [ -e "$folder/$1" ] && { echo "$folder/$1"; return 0; }
    done
    return 1
}

# The arm64 package that owns a library file (merged /usr: it may be recorded under either path).
arm64_owner() {
    local path
    for path in "$1" "${1/#\/usr\/lib\//\/lib\/}" "${1/#\/lib\//\/usr\/lib\/}"; do
        dpkg -S "$path" 2>/dev/null | sed 's/: .*//' | tr ',' '\n' | sed 's/^ *//' | grep ':arm64$' | head -1 && return 0
    done
    return 1
}

# What each library is and defines, looked up once: dpkg -S reads the whole package database.
declare -A file_of owner_of definitions_of
look_up() {
    [ -n "${file_of[$1]+set}" ] && return 0
    file_of[$1]=$(library_file "$1" || true)
    owner_of[$1]=""
    definitions_of[$1]=""
    if [ -n "${file_of[$1]}" ]; then
        owner_of[$1]=$(arm64_owner "${file_of[$1]}" || true)
        definitions_of[$1]=$(defined_versions "${file_of[$1]}")
    fi
}

defines() {
    grep -qxF "$2" <<<"${definitions_of[$1]}"
}

version_at_most() {
    [ "$(printf '%s\n%s\n' "$1" "$2" | sort -V | tail -1)" = "$2" ]
}

mapfile -t arm_binaries < <(binaries_of "$arm_build" aarch64)
mapfile -t x86_binaries < <(binaries_of "$x86_build" x86_64)

for i in "${!arm_binaries[@]}"; do
    binary=${arm_binaries[$i]}
    name=${binary#"$arm_build/"}
    if ! file -b "$binary" | grep -q "ELF 64-bit LSB .* ARM aarch64"; then
        check "$name is an aarch64 program or library" false
        continue
    fi

    alignments=$(readelf -lW "$binary" | awk '$1 == "LOAD" { print $NF }' | sort -u)
    check "$name: every loaded segment is aligned to 64 KiB or more (found ${alignments//$'\n'/ })" \
        sh -c 'test -n "$1" && for a in $1; do [ $((a)) -ge 65536 ] || exit 1; done' sh "$alignments"

    libraries=$(needed_libraries "$binary")
    echo "==> $name imports:"
    for library in $libraries; do
        look_up "$library"
        echo "    $library  (${owner_of[$library]:-not found in an arm64 package})"
        check "$name: $library is a library of an installed Debian arm64 package" test -n "${owner_of[$library]}"
    done
    expect_same "$name imports the same libraries as the x86-64 build's" \
        "$(needed_libraries_but_the_loader "${x86_binaries[$i]}")" "$(needed_libraries_but_the_loader "$binary")"

    newest=""
    while read -r library version; do
        [ -n "$version" ] || continue
        family=${version%%_*} number=${version#*_}
        if [ -n "${debian12_newest[$family]:-}" ]; then
            check "$name: $version from $library is no newer than Debian 12's ${family}_${debian12_newest[$family]}" \
                version_at_most "$number" "${debian12_newest[$family]}"
        fi
        look_up "$library"
        check "$name: $library defines $version" defines "$library" "$version"
        newest+="$version"$'\n'
    done < <(needed_versions "$binary")
    echo "    newest symbol versions: $(for family in GLIBC GLIBCXX CXXABI GCC; do
        grep "^${family}_" <<<"$newest" | sort -V | tail -1; done | tr '\n' ' ')"
done

finish
