cmake_minimum_required(VERSION 3.25)
# The page: the template with the emitted module (wasm inlined) and the page's script put in, so
# that one file works from file:// without a server.
file(READ ${TEMPLATE} template)
file(READ ${MODULE} module)
file(READ ${PAGE_SCRIPT} page_script)
string(FIND "${module}${page_script}" "</script" closing)
if(NOT closing EQUAL -1)
  message(FATAL_ERROR "The scripts hold </script and cannot be put into the page as they are")
endif()
string(REPLACE "/*@MODULE@*/" "${module}" template "${template}")
string(REPLACE "/*@PAGE@*/" "${page_script}" template "${template}")
file(WRITE ${OUTPUT} "${template}")
