# Lays out the files that the host program's project runs use, afresh for
# every run of the suite: a copy of the example set (saving a project puts
# the state icons beside its scene, which must not happen in the sources)
# and project files, good and bad.
#   cmake -DEXAMPLE=<examples/studio> [-DTALKSHOW=<examples/talkshow>] -DDIR=<output folder> -P prepare.cmake
file(REMOVE_RECURSE "${DIR}/set" "${DIR}/projects" "${DIR}/talkshow")
file(MAKE_DIRECTORY "${DIR}/set" "${DIR}/projects" "${DIR}/talkshow")
file(GLOB files "${EXAMPLE}/*")
file(COPY ${files} DESTINATION "${DIR}/set")
if(TALKSHOW)
    file(GLOB files "${TALKSHOW}/*")
    file(COPY ${files} DESTINATION "${DIR}/talkshow")
endif()

set(projects "${DIR}/projects")
file(WRITE "${projects}/not-json.json" "{ \"scene\": \"../set/studio.gltf\", ")
file(WRITE "${projects}/not-json-saved.json" "{ \"scene\": \"../set/studio.gltf\", ")
file(WRITE "${projects}/list.json" "[ 1, 2 ]")
file(WRITE "${projects}/settings-number.json" "{ \"settings\": 5 }")
# Written by hand: the timings of each group, a state, and members the host
# does not know, which a save keeps.
file(WRITE "${projects}/timings.json" [=[
{
    "scene": "../set/studio.gltf",
    "mixer": { "inputs": 3 },
    "settings": {
        "state": "3",
        "note": "kept",
        "opacityTime": 200,
        "groups": {
            "Camera": { "state": "3", "opacityTime": 120, "transition_duration": 2500, "transition_type": 2 },
            "Door": { "state": "Shut", "opacityTime": 50, "transition_duration": 700, "transition_type": 0 }
        }
    }
}
]=])
