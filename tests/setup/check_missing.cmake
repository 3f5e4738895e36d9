# Runs tools/check-setup.py on a copy of tools/setup.sh without
# libqt5opengl5-dev (found by CMake as Qt5OpenGL) and qml-module-qttest
# (imported by the QML suites); the check must fail and name both.
file(READ "${SOURCE}/tools/setup.sh" setup)
string(REPLACE " libqt5opengl5-dev" "" setup "${setup}")
string(REPLACE "qml-module-qttest" "" setup "${setup}")
file(WRITE "${WORK}/setup-missing.sh" "${setup}")
execute_process(COMMAND "${PYTHON}" "${SOURCE}/tools/check-setup.py" "${BUILD}" --setup "${WORK}/setup-missing.sh"
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT status EQUAL 1)
    message(FATAL_ERROR "expected exit status 1, got ${status}\n${output}${errors}")
endif()
foreach(expected "libqt5opengl5-dev, for CMake package Qt5OpenGL" "qml-module-qttest, for QML module QtTest")
    string(FIND "${output}" "${expected}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "the check does not say \"${expected}\":\n${output}${errors}")
    endif()
endforeach()
message(STATUS "${output}")
