# Lays out, afresh for every run, sets whose control.json is not a plain
# file: a link to a control file outside the set's folder, a link to
# /dev/zero and a FIFO.
#   cmake -DSET=<set.gltf> -DDIR=<output folder> -P prepare.cmake
file(REMOVE_RECURSE "${DIR}")
file(MAKE_DIRECTORY "${DIR}/outside")
file(WRITE "${DIR}/outside/control.json"
    "{\"states\": [{\"id\": \"1\", \"name\": \"Outside\", \"group\": \"\", \"track\": \"\", \"time\": 0, \"order\": \"1\", \"nodes\": {}}]}")
foreach(kind linked device fifo)
    file(MAKE_DIRECTORY "${DIR}/${kind}/set.gltf.data")
    configure_file("${SET}" "${DIR}/${kind}/set.gltf" COPYONLY)
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} -E create_symlink ../../outside/control.json
                        "${DIR}/linked/set.gltf.data/control.json" RESULT_VARIABLE linked)
execute_process(COMMAND ${CMAKE_COMMAND} -E create_symlink /dev/zero
                        "${DIR}/device/set.gltf.data/control.json" RESULT_VARIABLE device)
execute_process(COMMAND mkfifo "${DIR}/fifo/set.gltf.data/control.json" RESULT_VARIABLE fifo)
if(NOT linked EQUAL 0 OR NOT device EQUAL 0 OR NOT fifo EQUAL 0)
    message(FATAL_ERROR "can't make the links and the FIFO in ${DIR}")
endif()
