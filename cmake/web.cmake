# The web page: the program's core and the web host built to WebAssembly by Debian's emscripten,
# wrapped in one self-contained page, build-web/telvo-appgen.html (preset `web`).
#
# The build tools (ans2cells for the art, psf2font for the VGA font) must run on the build
# machine, so they come from a native build of the same tree beside this one, configured here.
# Debian's emscripten runs node for its JS passes and needs the packaged node modules; the
# emitted HTML would need a minifier that is not packaged, so emcc emits JS and the page is ours.

add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion)
if(TELVO_WERROR)
  add_compile_options(-Werror)
endif()
set(node_environment ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs)
set(CMAKE_CXX_LINKER_LAUNCHER ${node_environment})

# The native build tools.
set(host_tools_dir ${CMAKE_BINARY_DIR}/host-tools)
if(NOT EXISTS ${host_tools_dir}/build.ninja)
  message(STATUS "Configuring the native build tools in ${host_tools_dir}")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env --unset=CC --unset=CXX --unset=NODE_PATH
            ${CMAKE_COMMAND} -S ${CMAKE_SOURCE_DIR} -B ${host_tools_dir} -G Ninja -DCMAKE_BUILD_TYPE=Release
            -DTELVO_BUILD_TESTS=OFF -DTELVO_BUILD_BENCH=OFF
    RESULT_VARIABLE host_tools_result OUTPUT_QUIET)
  if(NOT host_tools_result EQUAL 0)
    message(FATAL_ERROR "The native build tools could not be configured in ${host_tools_dir}")
  endif()
endif()
find_file(TELVO_VGA_FONT default8x16.psf.gz PATHS /usr/share/consolefonts /usr/share/kbd/consolefonts NO_DEFAULT_PATH
          NO_CMAKE_FIND_ROOT_PATH)
if(NOT TELVO_VGA_FONT)
  message(FATAL_ERROR "The web page needs the VGA font default8x16.psf.gz (Debian console-data)")
endif()
add_custom_target(host_tools
  COMMAND ${CMAKE_COMMAND} --build ${host_tools_dir} --target ans2cells psf2font
  BYPRODUCTS ${host_tools_dir}/tools/ans2cells ${host_tools_dir}/tools/psf2font
  COMMENT "Building the native build tools"
  VERBATIM)
foreach(tool ans2cells psf2font)
  add_executable(${tool} IMPORTED)
  set_target_properties(${tool} PROPERTIES IMPORTED_LOCATION ${host_tools_dir}/tools/${tool})
endforeach()

# The core, from the native build's own declaration.
include(cmake/telvo_library.cmake)
include(cmake/core_libraries.cmake)
add_dependencies(telvo_assets host_tools)
add_subdirectory(host/vga)
add_dependencies(telvo_host_vga host_tools)
add_subdirectory(host/web)
