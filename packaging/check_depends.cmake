# Run by cpack after it has written the package (CPACK_POST_BUILD_SCRIPTS).
# CPack leaves Depends out without a word when dpkg-shlibdeps is missing or
# finds nothing, and such a package installs on machines that lack the
# libraries the commands need: remove it and fail instead.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.deb$")
    continue()
  endif()
  execute_process(COMMAND dpkg-deb --field ${package} Depends
                  OUTPUT_VARIABLE depends OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT depends MATCHES "libc6")
    file(REMOVE ${package})
    message(FATAL_ERROR "${package}: no Depends field computed (is dpkg-shlibdeps, "
                        "from the Debian package dpkg-dev, installed and working?)")
  endif()
endforeach()
