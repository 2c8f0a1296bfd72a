# Checks of the aarch64 build. ctest runs its programs through qemu-user (the toolchain's emulator):
# the host tests on the aarch64 VST3 bundle, the factory presets' files in it, the lanes against the
# scalar definition, and the LV2 bundle through JUCE's LV2 hosting, also with no display at all. It
# reads the binaries without running them: what they import, and that no multiply-add was fused.
# Beside an x86-64 build (VIVIVUR_LINUX_BUILD_DIR) it is held against that build: the same sound,
# a state saved on either system restoring on the other, the same LV2 description; and the arm64
# package is checked as the amd64 one is. Nothing here is timed: qemu's speed says nothing of a
# real processor's.

set(linux_tests "${VIVIVUR_LINUX_BUILD_DIR}/tests")
set(one_test_passed "\\[  PASSED  \\] 1 test\\.")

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
vivivur_add_test(lv2_tests Lv2Tests.cpp)
target_link_libraries(lv2_tests PRIVATE vivivur_phrase)
add_dependencies(lv2_tests VivivurDezidori_LV2 vivivur-render)
target_compile_definitions(lv2_tests PRIVATE
    VIVIVUR_LV2_BUNDLE="$<TARGET_FILE_DIR:VivivurDezidori_LV2>"
    VIVIVUR_LV2_URI="${VIVIVUR_LV2_URI}"
    VIVIVUR_RENDER_TOOL="${aarch64_render}")
vivivur_add_test_without_display(lv2_tests)
set_property(TEST lv2_tests lv2_tests_without_display APPEND PROPERTY FIXTURES_REQUIRED qemu)

# The bundle's Turtle against the LV2 schemas, and the description JUCE's helper wrote under qemu
# the same as the x86-64 build's.
add_test(NAME lv2_turtle_validates
    COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/packaging/lv2-turtle-checks.sh" "$<TARGET_FILE_DIR:VivivurDezidori_LV2>"
        "${VIVIVUR_LINUX_BUILD_DIR}/VivivurDezidori_artefacts/Release/LV2/${VIVIVUR_PRODUCT_NAME}.lv2")

# What the binaries ask of the system they run on, and what the compiler made of the arithmetic.
add_test(NAME aarch64_imports
    COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/arm64/imports-checks.sh" "${PROJECT_BINARY_DIR}" "${VIVIVUR_LINUX_BUILD_DIR}")
add_test(NAME aarch64_no_fused_multiply_add
    COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/arm64/fused-multiply-add-checks.sh" "${PROJECT_BINARY_DIR}" "${CMAKE_OBJDUMP}")

# A state saved by either system restores on the other.
set(exchange_folder "${CMAKE_CURRENT_BINARY_DIR}/state-exchange")
add_test(NAME state_exchange_cleared COMMAND "${CMAKE_COMMAND}" -E rm -rf "${exchange_folder}")
set_tests_properties(state_exchange_cleared PROPERTIES FIXTURES_SETUP state_exchange_folder)

add_test(NAME x86_64_saves_a_state COMMAND "${linux_tests}/host_tests" --gtest_filter=StateExchange.SavesAStateForTheOtherSystem)
set_tests_properties(x86_64_saves_a_state PROPERTIES
    ENVIRONMENT "VIVIVUR_STATE_EXCHANGE_DIR=${exchange_folder}"
    PASS_REGULAR_EXPRESSION "${one_test_passed}"
    FIXTURES_REQUIRED state_exchange_folder
    FIXTURES_SETUP x86_64_state)

# The aarch64 host tests restore the x86-64 state and save their own.
set_property(TEST host_tests APPEND PROPERTY ENVIRONMENT "VIVIVUR_STATE_EXCHANGE_DIR=${exchange_folder}")
set_property(TEST host_tests APPEND PROPERTY FIXTURES_REQUIRED x86_64_state)
set_property(TEST host_tests APPEND PROPERTY FIXTURES_SETUP aarch64_state)

add_test(NAME x86_64_restores_the_aarch64_state COMMAND "${linux_tests}/host_tests" --gtest_filter=StateExchange.RestoresTheStateTheOtherSystemSaved)
set_tests_properties(x86_64_restores_the_aarch64_state PROPERTIES
    ENVIRONMENT "VIVIVUR_STATE_EXCHANGE_DIR=${exchange_folder}"
    PASS_REGULAR_EXPRESSION "${one_test_passed}"
    FIXTURES_REQUIRED aarch64_state)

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
