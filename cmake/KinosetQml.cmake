# Helpers shared by every QML module of the build.
#
# All modules, the module's own and the host stand-ins, land in one import
# folder (KINOSET_QML_DIR), so that the host program, the test runner and the
# benchmarks import exactly the same modules the same way.

# Every QML module of the build (its plug-in or its copied documents) is
# listed in the global property KINOSET_QML_TARGETS, so that a program can
# depend on all of them: what its documents import is then built with it.
#   kinoset_register_qml_target(<target>)
function(kinoset_register_qml_target target)
    set_property(GLOBAL APPEND PROPERTY KINOSET_QML_TARGETS ${target})
endfunction()

# Copies files from the source tree into the import folder at build time, so
# that editing a QML document needs a build, not a new configure run.
#   kinoset_copy_qml_files(<target> <destination dir> <file>...)
# Files are given relative to the current source dir and keep their relative
# paths under the destination.
function(kinoset_copy_qml_files target dest)
    set(outputs)
    foreach(file ${ARGN})
        set(src "${CMAKE_CURRENT_SOURCE_DIR}/${file}")
        set(dst "${dest}/${file}")
        add_custom_command(OUTPUT "${dst}"
            COMMAND ${CMAKE_COMMAND} -E copy_if_different "${src}" "${dst}"
            DEPENDS "${src}"
            COMMENT "Copying ${file}"
            VERBATIM)
        list(APPEND outputs "${dst}")
    endforeach()
    add_custom_target(${target} ALL DEPENDS ${outputs})
endfunction()

# A C++ QML plug-in module.
#   kinoset_qml_plugin(<target> URI <Module.Name> SOURCES <src>... [QML_FILES <file>...]
#                      [LIBRARIES <lib>...])
# Builds <target> as a shared library into <import folder>/<Module/Name>/ and
# copies qmldir (and any QML files) of the current source dir beside it.
# The qmldir must say "plugin <target>".
function(kinoset_qml_plugin target)
    cmake_parse_arguments(ARG "" "URI" "SOURCES;QML_FILES;LIBRARIES" ${ARGN})
    string(REPLACE "." "/" module_path "${ARG_URI}")
    set(dest "${KINOSET_QML_DIR}/${module_path}")
    add_library(${target} SHARED ${ARG_SOURCES})
    set_target_properties(${target} PROPERTIES
        AUTOMOC ON
        LIBRARY_OUTPUT_DIRECTORY "${dest}"
        RUNTIME_OUTPUT_DIRECTORY "${dest}")
    # Multi-config generators (Visual Studio) would otherwise add Release/.
    foreach(config ${CMAKE_CONFIGURATION_TYPES})
        string(TOUPPER "${config}" upper)
        set_target_properties(${target} PROPERTIES
            LIBRARY_OUTPUT_DIRECTORY_${upper} "${dest}"
            RUNTIME_OUTPUT_DIRECTORY_${upper} "${dest}")
    endforeach()
    target_link_libraries(${target} PRIVATE Qt5::Core Qt5::Qml ${ARG_LIBRARIES})
    kinoset_copy_qml_files(${target}_qmlfiles "${dest}" qmldir ${ARG_QML_FILES})
    add_dependencies(${target} ${target}_qmlfiles)
    kinoset_register_qml_target(${target})
endfunction()

# A QML-only module: qmldir and documents copied into the import folder.
#   kinoset_qml_module(<target> URI <Module.Name> QML_FILES <file>...)
function(kinoset_qml_module target)
    cmake_parse_arguments(ARG "" "URI" "QML_FILES" ${ARGN})
    string(REPLACE "." "/" module_path "${ARG_URI}")
    kinoset_copy_qml_files(${target} "${KINOSET_QML_DIR}/${module_path}" qmldir ${ARG_QML_FILES})
    kinoset_register_qml_target(${target})
endfunction()

# A Qt Quick Test suite: every tst_*.qml under <dir>, run by kinoset-qmltest.
#   kinoset_qml_test(<name> <dir> [KEYBOARD])
# The test sees the whole import folder and the host's `mixer` and `p`.
#
# KEYBOARD: the suite sends keys (keyClick, keyPress, ...). Qt Quick Test
# sends them to the application's focus window, and Shortcuts fire only in
# the focus window, so the suite needs the display's keyboard focus for as
# long as it runs. All tests share one display, and every Qt Quick Test
# suite activates its window when it opens a document (as other programs'
# windows may), so a lock shared by the keyboard suites alone would not keep
# the focus with them: they run alone instead.
function(kinoset_qml_test name dir)
    cmake_parse_arguments(ARG "KEYBOARD" "" "" ${ARGN})
    get_filename_component(abs "${dir}" ABSOLUTE)
    add_test(NAME ${name}
        COMMAND kinoset-qmltest -input "${abs}" -import "${KINOSET_QML_DIR}")
    # Each suite gets an application data folder of its own, so that no test
    # writes into the user's real one (the icon cache lies below it).
    set_tests_properties(${name} PROPERTIES
        ENVIRONMENT "KINOSET_SOURCE_DIR=${PROJECT_SOURCE_DIR};KINOSET_BUILD_DIR=${PROJECT_BINARY_DIR};KINOSET_APP_DATA_DIR=${PROJECT_BINARY_DIR}/appdata/${name}"
        TIMEOUT 300)
    if(ARG_KEYBOARD)
        set_tests_properties(${name} PROPERTIES RUN_SERIAL TRUE)
    endif()
endfunction()
