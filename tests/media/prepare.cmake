# Lays out the files of the host runs with inputs, afresh for every run of
# the suite: a copy of the example set (the runs put state icons beside its
# scene) and a hand-written project that routes the pattern to the wall
# screen, mirrored.
#   cmake -DEXAMPLE=<examples/studio> -DDIR=<output folder> -P prepare.cmake
file(REMOVE_RECURSE "${DIR}/set" "${DIR}/projects")
file(MAKE_DIRECTORY "${DIR}/set" "${DIR}/projects")
file(GLOB files "${EXAMPLE}/*")
file(COPY ${files} DESTINATION "${DIR}/set")
file(WRITE "${DIR}/projects/mirrored.json" [=[
{
    "scene": "../set/studio.gltf",
    "settings": {
        "inputs": {
            "Screen_Left": { "source": "pattern", "transform": { "horizontalFlip": true, "offset": { "x": 0, "y": 0 } } }
        }
    }
}
]=])
