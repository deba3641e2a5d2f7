# Fails when a source file includes a header of a higher layer, or lies in a folder that has no
# layer. Run as a script: cmake -DROOT=<tree> -P CheckLayers.cmake
#
# The layers, from the bottom; a file may include its own layer and those below it. A new folder
# of code gets a line here before its first file lands.
set(LAYERS
    "0 platform"
    "1 foundation"
    "2 protocol" "2 database" "2 analysis" "2 settings"
    "3 store" "3 download" "3 update" "3 workbench"
    "4 ui/framework"
    "5 ui/charts" "5 ui/workbench" "5 ui/quotes" "5 ui/alerts" "5 messages"
    "6 ui/shell" "6 cli" "6 simulator" "6 updater"
    "7 fuzz" "7 tests" "7 bench" "7 scripts" "7 components"
)

if(NOT ROOT)
    message(FATAL_ERROR "CheckLayers: ROOT is not set")
endif()

# The layer of a path relative to ROOT (longest folder prefix), or -1.
function(layer_of path out)
    set(best -1)
    set(bestLength 0)
    foreach(entry IN LISTS LAYERS)
        string(REPLACE " " ";" parts "${entry}")
        list(GET parts 0 level)
        list(GET parts 1 folder)
        string(LENGTH "${folder}" length)
        if(path MATCHES "^${folder}/" AND length GREATER bestLength)
            set(best ${level})
            set(bestLength ${length})
        endif()
    endforeach()
    set(${out} ${best} PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE sources RELATIVE "${ROOT}"
    "${ROOT}/*.h" "${ROOT}/*.hpp" "${ROOT}/*.cpp" "${ROOT}/*.cc" "${ROOT}/*.c")
set(faults 0)
foreach(source IN LISTS sources)
    if(source MATCHES "^(build[^/]*|\\.git|app)/")
        continue()
    endif()
    layer_of("${source}" own)
    if(own EQUAL -1)
        message("${source}: the folder has no layer")
        math(EXPR faults "${faults} + 1")
        continue()
    endif()
    file(STRINGS "${ROOT}/${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS includes)
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" header "${line}")
        layer_of("${header}" target)
        if(target EQUAL -1)
            continue() # a header beside the file, or not ours
        endif()
        if(target GREATER own)
            message("${source}: includes \"${header}\" of layer ${target} from layer ${own}")
            math(EXPR faults "${faults} + 1")
        endif()
    endforeach()
endforeach()

list(LENGTH sources count)
if(faults GREATER 0)
    message(FATAL_ERROR "${faults} layering fault(s)")
endif()
message("Layering holds in ${count} files")
