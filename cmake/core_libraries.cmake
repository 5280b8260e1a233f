# The program's core, declared once for both builds: the native one (CMakeLists.txt) and the web
# page's (cmake/web.cmake) include this file, so a library's sources and edges are the same in
# each. The art is converted by ans2cells, a target each build makes its own way (built from
# tools/ natively, imported from the native build tools for the web).
telvo_library(telvo_console FOLDER console HOST_ONLY_HEADERS host_side.hpp)
telvo_library(telvo_layout FOLDER assets HEADERS layout.hpp INTERFACE)
add_subdirectory(assets)
telvo_library(telvo_effects FOLDER effects DEPENDS telvo_console telvo_assets)
telvo_library(telvo_forms FOLDER forms DEPENDS telvo_console telvo_layout telvo_assets)
telvo_library(telvo_driver FOLDER driver DEPENDS telvo_console telvo_layout telvo_assets telvo_effects telvo_forms)
# The typed page: answers checked against their fields and typed into the role's page by the
# field editor, the file written by the screen program's writer (the plain conversation's save,
# and the web page's form). It binds the console to a display-less host, so it is a host library.
telvo_library(telvo_plain_page FOLDER plain HOST SOURCES answer.cpp typed_page.cpp HEADERS plain.hpp typed_page.hpp
              DEPENDS telvo_console telvo_assets telvo_forms)
