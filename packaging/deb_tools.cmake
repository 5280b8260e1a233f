# Read by cpack before it makes each package (CPACK_PROJECT_CONFIG_FILE). The DEB generator finds
# the package's ELF files with `file` and computes its Depends: from them with dpkg-shlibdeps;
# without dpkg-shlibdeps it would quietly make a package with no Depends: at all, which installs
# and then cannot start for want of the libraries it links (SDL2, libpng). Both are required.
cmake_policy(SET CMP0109 NEW)  # a program must be executable to be found
if(CPACK_GENERATOR STREQUAL "DEB")
  find_program(TELVO_FILE_PROGRAM file)
  find_program(TELVO_DPKG_SHLIBDEPS dpkg-shlibdeps)
  set(missing)
  if(NOT TELVO_FILE_PROGRAM)
    list(APPEND missing "file (Debian package file)")
  endif()
  if(NOT TELVO_DPKG_SHLIBDEPS)
    list(APPEND missing "dpkg-shlibdeps (Debian package dpkg-dev)")
  endif()
  if(missing)
    list(JOIN missing " and " missing)
    message(FATAL_ERROR "The Debian package needs ${missing} to find the libraries the program links "
                        "and name their packages in Depends: (sudo tools/install-deps --package)")
  endif()
endif()
