# Checks of the Windows build. ctest runs its test programs under Wine (the toolchain's emulator).

# The module file as Windows reads it: exports, imported DLLs, version resource and manifest.
vivivur_add_test(windows_module_tests WindowsModuleTests.cpp)
target_compile_definitions(windows_module_tests PRIVATE ${VIVIVUR_VERSION_DEFINITIONS})

# Built elsewhere than on Windows, the programs run under Wine. Wine itself is checked first, so a
# missing or broken Wine fails once, saying so, and the checks that need it are not run.
if(CMAKE_CROSSCOMPILING_EMULATOR)
    add_test(NAME wine_runs_windows_programs COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} cmd /c echo Wine runs Windows programs)
    set_tests_properties(wine_runs_windows_programs PROPERTIES
        PASS_REGULAR_EXPRESSION "Wine runs Windows programs"
        FIXTURES_SETUP wine)
    set_property(TEST host_tests windows_module_tests lanes_tests vst3_preset_tests APPEND PROPERTY FIXTURES_REQUIRED wine)
endif()

# With a Linux build beside it (VIVIVUR_LINUX_BUILD_DIR), the Windows build is also held against
# the Linux one: a state saved on either system restores on the other, and both render tools give
# the same sound.
if(NOT VIVIVUR_LINUX_BUILD_DIR)
    return()
endif()

set(linux_tests "${VIVIVUR_LINUX_BUILD_DIR}/tests")

# The Windows host tests restore the Linux state and save their own.
vivivur_add_state_exchange(linux windows "${VIVIVUR_TEST_ROOT}")

# The installer, run under Wine in a prefix of its own: installing, updating an older version,
# the installed module in the host tests, and uninstalling; and the zip.
set(installer_target VivivurDezidori_Installer)
add_test(NAME windows_installer
    COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/packaging/windows-installer-checks.sh"
        "$<TARGET_PROPERTY:${installer_target},VIVIVUR_INSTALLER>"
        "$<TARGET_PROPERTY:${installer_target},VIVIVUR_ZIP>"
        "$<TARGET_PROPERTY:${installer_target},VIVIVUR_MAKE_INSTALLER>"
        "$<GENEX_EVAL:$<TARGET_PROPERTY:VivivurDezidori_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>"
        "$<TARGET_PROPERTY:${installer_target},VIVIVUR_PRESETS_DIR>"
        "$<GENEX_EVAL:$<TARGET_PROPERTY:${installer_target},VIVIVUR_STANDALONE>>"
        "${PROJECT_VERSION}" "$<TARGET_FILE:host_tests>" "${CMAKE_CURRENT_BINARY_DIR}/installer-checks")
set_tests_properties(windows_installer PROPERTIES FIXTURES_REQUIRED wine)

# The Windows standalone pedal under Wine, looked at through the display by the Linux standalone
# tests: it starts without a sound card, shows the pedal and quits when its windows are closed.
add_test(NAME windows_standalone COMMAND "${linux_tests}/standalone_tests" --gtest_filter=*OnWindows*)
set_tests_properties(windows_standalone PROPERTIES
    ENVIRONMENT "VIVIVUR_WINDOWS_STANDALONE=$<TARGET_FILE:VivivurDezidori_Standalone>;VIVIVUR_WINE_PREFIX=${CMAKE_BINARY_DIR}/wine"
    FIXTURES_REQUIRED wine)

# The Linux comparison program runs the Windows render tool through this script.
set(wine_command "")
foreach(part IN LISTS CMAKE_CROSSCOMPILING_EMULATOR)
    string(APPEND wine_command "'${part}' ")
endforeach()
file(GENERATE OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/vivivur-render-windows"
    CONTENT "#!/bin/sh\n# Runs the Windows vivivur-render.exe under Wine.\nexec ${wine_command}'$<TARGET_FILE:vivivur-render>' \"$@\"\n"
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

add_test(NAME sound_matches_linux COMMAND "${linux_tests}/render_parity_tests")
set_tests_properties(sound_matches_linux PROPERTIES
    ENVIRONMENT "VIVIVUR_OTHER_RENDER=${CMAKE_CURRENT_BINARY_DIR}/vivivur-render-windows;VIVIVUR_OTHER_SYSTEM=Windows"
    FIXTURES_REQUIRED wine)
