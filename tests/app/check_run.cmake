# Runs PROGRAM with ARGUMENTS (separated by |) and passes when its exit
# status is STATUS ("nonzero" for any failure) and its output (standard and
# error) matches EXPECTED, and, when FORBIDDEN is given, nowhere matches it.
string(REPLACE "|" ";" arguments "${ARGUMENTS}")
execute_process(COMMAND "${PROGRAM}" ${arguments}
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(STATUS STREQUAL "nonzero")
    if(status EQUAL 0)
        message(FATAL_ERROR "expected a failure, got exit status 0\n${output}${errors}")
    endif()
elseif(NOT status STREQUAL "${STATUS}")
    message(FATAL_ERROR "expected exit status ${STATUS}, got ${status}\n${output}${errors}")
endif()
if(NOT "${output}${errors}" MATCHES "${EXPECTED}")
    message(FATAL_ERROR "exit status ${status}, but the message does not match \"${EXPECTED}\":\n${errors}")
endif()
if(DEFINED FORBIDDEN AND NOT FORBIDDEN STREQUAL "" AND "${output}${errors}" MATCHES "${FORBIDDEN}")
    message(FATAL_ERROR "exit status ${status}, but the output says \"${CMAKE_MATCH_0}\":\n${output}${errors}")
endif()
message(STATUS "exit status ${status}: ${errors}")
