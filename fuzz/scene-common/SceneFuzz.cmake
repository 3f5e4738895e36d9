# The scene loader's whole import path, one target per format:
#   kinoset_scene_fuzz_target(<name> <suffix>)
# The normal build links the Scene3D plug-in (its importer lies beside it);
# the fuzz build, which leaves host/ out, compiles the scene module's sources
# (without its views) into the fuzzer and builds the importer process
# beside it, uninstrumented: assimp's crashes there are expected and
# reported, the sanitizers watch the loader's side.
set(scene3d "${PROJECT_SOURCE_DIR}/host/scene3d")
if(KINOSET_FUZZ AND NOT TARGET kinoset_scene3d_fuzz)
    find_package(Qt5 5.11 REQUIRED COMPONENTS Concurrent Quick Qml Gui)
    find_package(assimp REQUIRED)
    find_package(RapidJSON REQUIRED)
    file(GLOB sources "${scene3d}/*.cpp" "${scene3d}/*.h")
    add_library(kinoset_scene3d_fuzz STATIC ${sources})
    set_target_properties(kinoset_scene3d_fuzz PROPERTIES AUTOMOC ON)
    target_compile_definitions(kinoset_scene3d_fuzz PUBLIC SCENE3D_NO_RENDER)
    set(fuzz_flags -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -g -O1)
    target_compile_options(kinoset_scene3d_fuzz PRIVATE ${fuzz_flags})
    target_include_directories(kinoset_scene3d_fuzz PUBLIC "${scene3d}" ${RAPIDJSON_INCLUDE_DIRS}
        ${Qt5Core_PRIVATE_INCLUDE_DIRS} ${Qt5Gui_PRIVATE_INCLUDE_DIRS}
        ${Qt5Qml_PRIVATE_INCLUDE_DIRS} ${Qt5Quick_PRIVATE_INCLUDE_DIRS})
    target_link_libraries(kinoset_scene3d_fuzz PUBLIC Qt5::Gui Qt5::Quick Qt5::Qml Qt5::Concurrent assimp::assimp)
    add_executable(kinoset-scene-import-fuzz "${scene3d}/importer/main.cpp" "${scene3d}/SideFiles.cpp"
        "${scene3d}/SceneHandOver.cpp")
    target_include_directories(kinoset-scene-import-fuzz PRIVATE "${scene3d}")
    target_link_libraries(kinoset-scene-import-fuzz PRIVATE Qt5::Core assimp::assimp)
endif()

function(kinoset_scene_fuzz_target name suffix)
    set(source "${PROJECT_SOURCE_DIR}/fuzz/scene-common/SceneFuzz.cpp")
    if(KINOSET_FUZZ)
        kinoset_fuzz_target(${name} SOURCES "${source}" LIBRARIES kinoset_scene3d_fuzz)
        add_dependencies(fuzz-${name} kinoset-scene-import-fuzz)
        target_compile_definitions(fuzz-${name} PRIVATE SCENE_FUZZ_SUFFIX="${suffix}"
            SCENE_FUZZ_IMPORTER="$<TARGET_FILE:kinoset-scene-import-fuzz>")
    else()
        kinoset_fuzz_target(${name} SOURCES "${source}" LIBRARIES scene3dplugin Qt5::Core INCLUDES "${scene3d}")
        target_compile_definitions(fuzz-${name}-seeds PRIVATE SCENE_FUZZ_SUFFIX="${suffix}")
        # The importer runs for every seed; some make it crash on purpose.
        set_tests_properties(fuzz_${name}_seeds PROPERTIES TIMEOUT 300)
    endif()
endfunction()
