#!/usr/bin/env bash
# No fused multiply-add in the aarch64 build. Every aarch64 processor has one and GCC contracts
# a * b + c into it by default; it rounds once where the x86-64 build rounds twice, so the sound
# would drift from the x86-64 build's. Every file the build compiles is compiled with
# -ffp-contract=off (from the build's compile_commands.json), and the machine code of the plug-in's
# shared code (the engine, the framework and JUCE's modules) holds no fused multiply-add or
# multiply-subtract instruction, scalar or vector.
#
#   fused-multiply-add-checks.sh AARCH64_BUILD_DIR OBJDUMP
source "$(dirname "$0")/../packaging/check-helpers.sh"

[ $# -eq 2 ] || give_up "usage: $0 AARCH64_BUILD_DIR OBJDUMP"
build=$1 objdump=$2
commands="$build/compile_commands.json"
[ -f "$commands" ] || give_up "no $commands (configure with CMAKE_EXPORT_COMPILE_COMMANDS=ON)"

# The files compiled without the option, one a line.
without_option=$(python3 - "$commands" <<'PYTHON'
import json, shlex, sys
for entry in json.load(open(sys.argv[1])):
    arguments = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    if "-ffp-contract=off" not in arguments or "-ffp-contract=fast" in arguments or "-ffp-contract=on" in arguments:
        print(entry["file"])
PYTHON
) || give_up "cannot read $commands"
compiled=$(python3 -c 'import json, sys; print(len(json.load(open(sys.argv[1]))))' "$commands")
echo "    $compiled files compiled"
check "the build compiles files (found $compiled in $commands)" test "$compiled" -gt 0
expect_same "every file is compiled with -ffp-contract=off" "" "$without_option"

mapfile -t objects < <(find "$build/CMakeFiles/VivivurDezidori.dir" -name '*.o' | LC_ALL=C sort)
echo "    ${#objects[@]} object files of the shared code disassembled"
check "the shared code's object files are there" test "${#objects[@]}" -gt 0
fused=""
for object in "${objects[@]}"; do
    found=$("$objdump" -d --no-show-raw-insn "$object" | grep -cE $'\t(fmadd|fmsub|fnmadd|fnmsub|fmla|fmls)\t' || true)
    [ "$found" -eq 0 ] || fused+="${object#"$build/"}: $found"$'\n'
done
expect_same "no fused multiply-add instruction in the shared code" "" "${fused%$'\n'}"

finish
