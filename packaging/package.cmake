# What `make install` and the Debian package install besides the binary: the
# manual page, the bash completion, the copyright and changelog, and the numpy
# module that reads and writes spectrum files. Included from CMakeLists.txt.

include(GNUInstallDirs)
find_program(GZIP_PROGRAM gzip REQUIRED)

# Compresses `source` to `target` at configure time, as Debian wants manual
# pages and changelogs: -n leaves out the name and time, so the same source
# always gives the same bytes.
function(rodalume_gzip source target)
  execute_process(COMMAND ${GZIP_PROGRAM} -9nc ${source} OUTPUT_FILE ${target} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip ${source} failed")
  endif()
endfunction()

# The manual page: its version from project(), its date from the build, or
# from SOURCE_DATE_EPOCH when that is set (string(TIMESTAMP) reads it), so a
# rebuild of the same source gives the same page. groff and mandoc both read
# a date written as YYYY-MM-DD.
string(TIMESTAMP RODALUME_MANUAL_DATE "%Y-%m-%d" UTC)
configure_file(doc/rodalume.1.in rodalume.1 @ONLY)
rodalume_gzip(${CMAKE_CURRENT_BINARY_DIR}/rodalume.1 ${CMAKE_CURRENT_BINARY_DIR}/rodalume.1.gz)

# Debian's machine-readable copyright, its licence text taken from LICENSE
# (from the permission notice on) so that the two never disagree.
file(READ LICENSE RODALUME_LICENSE)
string(FIND "${RODALUME_LICENSE}" "Permission is hereby granted" notice_start)
string(SUBSTRING "${RODALUME_LICENSE}" ${notice_start} -1 RODALUME_LICENSE)
string(STRIP "${RODALUME_LICENSE}" RODALUME_LICENSE)
string(REGEX REPLACE "\n\n" "\n.\n" RODALUME_LICENSE "${RODALUME_LICENSE}")
string(REGEX REPLACE "\n" "\n " RODALUME_LICENSE " ${RODALUME_LICENSE}")
configure_file(packaging/copyright.in copyright @ONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS LICENSE packaging/changelog)
rodalume_gzip(${CMAKE_CURRENT_SOURCE_DIR}/packaging/changelog ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)

# Installing, and cpack, which installs first, build nothing themselves, so
# that the package never waits for the tests to build: build the tool first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

install(TARGETS rodalume RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/rodalume.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES packaging/rodalume.bash-completion DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME rodalume)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/copyright ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES examples/spectrum_io.py DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME rodalume)
set(CPACK_PACKAGE_CONTACT "rodalume maintainers <maintainers@rodalume.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "write the normalised reciprocal of a spectrum file")
set(CPACK_PACKAGE_DESCRIPTION [[
rodalume turns the spectrum of a filter into the spectrum of its inverse, the
first step of deconvolution. It reads a file of single-precision words in the
packed layout of a real FFT, writes its reciprocal scaled so that the peak
magnitude equals a given factor, and prints the peak and the factor applied.

Results are the same to the bit on every run and thread count; the output
replaces an existing file only once it is complete; files of any size stream
through a few MiB of memory on every core.]])
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
# dpkg-shlibdeps works out the library packages the binary needs.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
# The package holds the tool alone: the library's parts, installed with
# components of their own (packaging/library.cmake), are left out of it.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};Unspecified;/")
include(CPack)
