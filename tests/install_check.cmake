# Installs the build into a fresh prefix and checks that the program and its
# manual page are there and that the installed program runs.
#   cmake -DBUILD_DIR=... -DPREFIX=... -DVERSION=... -P install_check.cmake
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE failed OUTPUT_QUIET)
if(failed)
  message(FATAL_ERROR "cmake --install failed: ${failed}")
endif()
foreach(file bin/nebulastrographicon share/man/man1/nebulastrographicon.1)
  if(NOT EXISTS ${PREFIX}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
execute_process(COMMAND ${PREFIX}/bin/nebulastrographicon --version
                OUTPUT_VARIABLE shown RESULT_VARIABLE failed)
if(failed OR NOT shown STREQUAL "nebulastrographicon ${VERSION}\n")
  message(FATAL_ERROR "the installed program says \"${shown}\" (status ${failed})")
endif()
file(READ ${PREFIX}/share/man/man1/nebulastrographicon.1 page)
if(NOT page MATCHES "nebulastrographicon ${VERSION}")
  message(FATAL_ERROR "the manual page does not name version ${VERSION}")
endif()
file(REMOVE_RECURSE ${PREFIX})
