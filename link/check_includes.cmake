# Fails when a file of link/ includes from a room above it (sim/, finalize/,
# remote/, cli/): the arrows between the rooms point down only.
file(GLOB_RECURSE files ${ROOT}/*.h ${ROOT}/*.cpp)
set(bad "")
foreach(f IN LISTS files)
    file(STRINGS ${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<](sim|finalize|remote|cli)/")
    foreach(l IN LISTS lines)
        list(APPEND bad "${f}: ${l}")
    endforeach()
endforeach()
if(bad)
    list(JOIN bad "\n" text)
    message(FATAL_ERROR "link/ includes from a room above it:\n${text}")
endif()
