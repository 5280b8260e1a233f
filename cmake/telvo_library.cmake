# The libraries of the program and the walls between them.
#
#   telvo_library(NAME FOLDER folder [PREFIX name] [SOURCES ...] [HEADERS ...] [DEPENDS ...]
#                 [LINK ...] [HOST] [HOST_ONLY_HEADERS ...] [INTERFACE | OBJECT])
#
# A library is the .cpp files of its folder (or SOURCES) and exports only its own headers (the
# .hpp files of its folder, or HEADERS): they are linked into a tree of its own under the build
# folder, named PREFIX/<file> (PREFIX defaults to the folder), and that tree is its only public
# include directory. A library therefore sees the headers of the libraries it DEPENDS on and no
# others; an include across any other edge fails to compile. Headers in HOST_ONLY_HEADERS are for
# libraries marked HOST alone: the hosts, and the test support that binds the console to one.
#
# Every call also writes the library into the graph that tools/check-includes.cmake reads, so the
# graph is written down here once: the check fails on an include that the DEPENDS lists do not
# allow, on a host-only header included outside a host, and on a cycle.
set(TELVO_GRAPH_FILE ${CMAKE_BINARY_DIR}/library-graph.cmake)
file(WRITE ${TELVO_GRAPH_FILE} "# Written by cmake/telvo_library.cmake: the libraries, their headers and their edges.\n")

function(telvo_library name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "HOST;INTERFACE;OBJECT" "FOLDER;PREFIX" "SOURCES;HEADERS;DEPENDS;HOST_ONLY_HEADERS;LINK")
  set(folder ${CMAKE_SOURCE_DIR}/${arg_FOLDER})
  if(NOT arg_PREFIX)
    set(arg_PREFIX ${arg_FOLDER})
  endif()
  if(NOT arg_SOURCES AND NOT arg_INTERFACE)
    file(GLOB arg_SOURCES CONFIGURE_DEPENDS ${folder}/*.cpp)
  endif()
  set(absolute_sources)
  foreach(source ${arg_SOURCES})
    if(NOT IS_ABSOLUTE ${source})
      set(source ${folder}/${source})
    endif()
    list(APPEND absolute_sources ${source})
  endforeach()
  set(arg_SOURCES ${absolute_sources})
  if(NOT arg_HEADERS)
    file(GLOB arg_HEADERS CONFIGURE_DEPENDS ${folder}/*.hpp)
  else()
    list(TRANSFORM arg_HEADERS PREPEND ${folder}/)
  endif()
  list(TRANSFORM arg_HOST_ONLY_HEADERS PREPEND ${arg_PREFIX}/)

  set(tree ${CMAKE_BINARY_DIR}/include/${name})
  file(REMOVE_RECURSE ${tree})
  set(exported)
  foreach(header ${arg_HEADERS})
    get_filename_component(file_name ${header} NAME)
    file(MAKE_DIRECTORY ${tree}/${arg_PREFIX})
    file(CREATE_LINK ${header} ${tree}/${arg_PREFIX}/${file_name} SYMBOLIC)
    list(APPEND exported ${arg_PREFIX}/${file_name})
  endforeach()

  if(arg_INTERFACE)
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${tree})
    target_link_libraries(${name} INTERFACE ${arg_DEPENDS} ${arg_LINK})
  elseif(arg_OBJECT)
    add_library(${name} OBJECT ${arg_SOURCES})
    target_include_directories(${name} PUBLIC ${tree})
    target_link_libraries(${name} PUBLIC ${arg_DEPENDS} ${arg_LINK})
  else()
    add_library(${name} STATIC ${arg_SOURCES})
    target_include_directories(${name} PUBLIC ${tree})
    target_link_libraries(${name} PUBLIC ${arg_DEPENDS} ${arg_LINK})
  endif()

  set(files ${arg_SOURCES} ${arg_HEADERS})
  list(FILTER files EXCLUDE REGEX "^${CMAKE_BINARY_DIR}")  # generated sources have no includes to check
  file(APPEND ${TELVO_GRAPH_FILE}
       "list(APPEND telvo_libraries ${name})\n"
       "set(telvo_${name}_depends \"${arg_DEPENDS}\")\n"
       "set(telvo_${name}_headers \"${exported}\")\n"
       "set(telvo_${name}_host_only \"${arg_HOST_ONLY_HEADERS}\")\n"
       "set(telvo_${name}_host ${arg_HOST})\n"
       "set(telvo_${name}_files \"${files}\")\n")
endfunction()
