# Shared set-up for the project's scripts: installs what is missing, configures and builds.
# Sourced, not run. Works on a fresh Debian 12 machine as root and is quick when nothing is missing.

set -euo pipefail

REPO_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$REPO_DIR/build}"

# The libraries the plug-in, the tools and the tests are built against; a cross build for another
# Debian architecture installs the same ones for that architecture.
LIBRARY_PACKAGES=(
    libasound2-dev libfreetype-dev libfontconfig1-dev libx11-dev libxrandr-dev libxinerama-dev
    libxcursor-dev libxext-dev libxcomposite-dev libgl-dev
    libpng-dev libjpeg-dev zlib1g-dev libflac-dev libvorbis-dev libogg-dev
    libjack-jackd2-dev
    libgtest-dev
)

DEBIAN_PACKAGES=(
    build-essential cmake ninja-build pkg-config ccache git python3
    juce-modules-source
    "${LIBRARY_PACKAGES[@]}"
    libbenchmark-dev libxsimd-dev
    xvfb xauth libxtst-dev sox gnuplot-nox lilv-utils lv2-dev sordi jackd2
    fonts-urw-base35
    dpkg-dev file lintian desktop-file-utils man-db
)

# Installs the given Debian packages that are missing, or DEBIAN_PACKAGES when given none.
install_packages() {
    local wanted=("$@") missing=()
    [ ${#wanted[@]} -gt 0 ] || wanted=("${DEBIAN_PACKAGES[@]}")
    for package in "${wanted[@]}"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        echo "==> installing ${missing[*]}"
        local sudo=""
        [ "$(id -u)" -eq 0 ] || sudo="sudo"
        $sudo apt-get update -qq
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
    fi
}

# Ends the step under way, saying how long it took, and starts the next one (none when empty).
step_under_way=""
step_started=$SECONDS
step() {
    [ -z "$step_under_way" ] || echo "    took $((SECONDS - step_started)) s"
    step_under_way=$1
    step_started=$SECONDS
    [ -z "$1" ] || echo "==> $1"
}

use_compiler_cache() {
    export CCACHE_DIR="${CCACHE_DIR:-${HOME:-/root}/.ccache}"
    # Paths relative to the checkout, so other checkouts and build trees of the same sources share the cache.
    export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$REPO_DIR}" CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
}

# Every build is dated by its commit, not by the day it is built (the compile date JUCE holds, the
# packages' times), so that a release is the same bytes wherever and whenever it is made.
if [ -z "${SOURCE_DATE_EPOCH:-}" ] && commit_time=$(git -C "$REPO_DIR" log -1 --format=%ct 2>/dev/null); then
    export SOURCE_DATE_EPOCH="$commit_time"
fi

# Configures $BUILD_DIR with Ninja and the compiler cache; arguments go to cmake as they are.
configure() {
    use_compiler_cache
    cmake -S "$REPO_DIR" -B "$BUILD_DIR" -G Ninja \
        -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache "$@" >/dev/null
}

configure_and_build() {
    echo "==> building in $BUILD_DIR"
    configure -DCMAKE_BUILD_TYPE=Release
    cmake --build "$BUILD_DIR" -j2 "$@"
}

# The one instrumented build, in $BUILD_DIR: Clang with AddressSanitizer, UndefinedBehaviorSanitizer
# and libFuzzer's coverage, so that the same objects serve the sanitized test suite
# (scripts/sanitize.sh) and the state fuzzer (scripts/fuzz.sh). Arguments name the targets to build
# (all when none).
build_sanitized() {
    DEBIAN_PACKAGES+=(clang-14 libclang-rt-14-dev)
    install_packages
    echo "==> building with AddressSanitizer and UBSan (Clang) in $BUILD_DIR"
    configure -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
        -DVIVIVUR_FUZZER=ON -DVIVIVUR_BUILD_BENCHMARKS=OFF
    cmake --build "$BUILD_DIR" -j2 ${1:+--target "$@"}
}

# How the instrumented programs report: any finding stops the program with a stack trace, leaks
# included; the suppressions name what is not ours to mend, each with its reason.
export_sanitizer_options() {
    export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:${ASAN_OPTIONS:-}"
    export LSAN_OPTIONS="suppressions=$REPO_DIR/scripts/lsan-suppressions.txt:print_suppressions=0:${LSAN_OPTIONS:-}"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$REPO_DIR/scripts/ubsan-suppressions.txt:${UBSAN_OPTIONS:-}"
}
