# Checks of the aarch64 build. ctest runs its programs through qemu-user (the toolchain's emulator):
# the host tests on the aarch64 VST3 bundle, the factory presets' files in it, the lanes against the
# scalar definition, and the LV2 bundle through JUCE's LV2 hosting, also with no display at all. It
# reads the binaries without running them: what they import, and that no multiply-add was fused.
# Beside an x86-64 build (VIVIVUR_LINUX_BUILD_DIR) it is held against that build: the same sound,
# a state saved on either system restoring on the other, the same LV2 description; and the arm64
# package is checked as the amd64 one is. Nothing here is timed: qemu's speed says nothing of a
# real processor's.

set(linux_tests "${VIVIVUR_LINUX_BUILD_DIR}/tests")

# qemu itself is checked first, so a missing or broken qemu fails once, saying so, and the checks
# that need it are not run.
add_test(NAME qemu_runs_aarch64_programs COMMAND vivivur-render --help)
set_tests_properties(qemu_runs_aarch64_programs PROPERTIES
    PASS_REGULAR_EXPRESSION "Usage: vivivur-render"
    FIXTURES_SETUP qemu)
set_property(TEST host_tests vst3_preset_tests lanes_tests APPEND PROPERTY FIXTURES_REQUIRED qemu)

# The aarch64 render tool as a command the test programs of either build start.
set(emulator_command "")
foreach(part IN LISTS CMAKE_CROSSCOMPILING_EMULATOR)
    string(APPEND emulator_command "'${part}' ")
endforeach()
set(aarch64_render "${CMAKE_CURRENT_BINARY_DIR}/vivivur-render-aarch64")
file(GENERATE OUTPUT "${aarch64_render}"
    CONTENT "#!/bin/sh\n# Runs the aarch64 vivivur-render under qemu-user.\nexec ${emulator_command}'$<TARGET_FILE:vivivur-render>' \"$@\"\n"
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The LV2 bundle as Linux hosts see it, and with no display as pedalboard hosts run it.
vivivur_add_lv2_tests("${aarch64_render}")
set_property(TEST lv2_tests lv2_tests_without_display APPEND PROPERTY FIXTURES_REQUIRED qemu)

# The bundle's Turtle against the LV2 schemas, and the same description as the x86-64 build's.
add_test(NAME lv2_turtle_validates
    COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/packaging/lv2-turtle-checks.sh" "$<TARGET_FILE_DIR:VivivurDezidori_LV2>"
        "${VIVIVUR_LINUX_BUILD_DIR}/VivivurDezidori_artefacts/Release/LV2/${VIVIVUR_PRODUCT_NAME}.lv2")

# What the binaries ask of the system they run on, and what the compiler made of the arithmetic.
add_test(NAME aarch64_imports
    COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/arm64/imports-checks.sh" "${PROJECT_BINARY_DIR}" "${VIVIVUR_LINUX_BUILD_DIR}")
add_test(NAME aarch64_no_fused_multiply_add
    COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/arm64/fused-multiply-add-checks.sh" "${PROJECT_BINARY_DIR}" "${CMAKE_OBJDUMP}")

# A state saved by either system restores on the other.
vivivur_add_state_exchange(x86_64 aarch64 "")

# The same sound as the x86-64 build, by the x86-64 build's comparison program.
add_test(NAME sound_matches_x86_64 COMMAND "${linux_tests}/render_parity_tests")
set_tests_properties(sound_matches_x86_64 PROPERTIES
    ENVIRONMENT "VIVIVUR_OTHER_RENDER=${aarch64_render};VIVIVUR_OTHER_SYSTEM=aarch64 Linux"
    FIXTURES_REQUIRED qemu)

# The arm64 Debian package and tarball, by the same checks as the amd64 ones, the aarch64 programs
# in them run under qemu.
add_test(NAME debian_package
    COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/packaging/debian-package-checks.sh"
        "${PROJECT_BINARY_DIR}" "${PROJECT_VERSION}" "$<TARGET_FILE:host_tests>" "${VIVIVUR_LV2_URI}"
        "${VIVIVUR_DEBIAN_ARCHITECTURE}" "${CMAKE_SYSTEM_PROCESSOR}" "${VIVIVUR_PRESETS_DIR}" ${CMAKE_CROSSCOMPILING_EMULATOR})
set_tests_properties(debian_package PROPERTIES FIXTURES_REQUIRED qemu)
