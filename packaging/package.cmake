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
# that the package never waits for the tests to build: build `installable`
# (everything installed, and no test) first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
add_custom_target(installable)
add_dependencies(installable rodalume rodalume_shared rodalume_static)

install(TARGETS rodalume RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/rodalume.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES packaging/rodalume.bash-completion DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME rodalume)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/copyright ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME rodalume)
set(CPACK_PACKAGE_CONTACT "rodalume maintainers <maintainers@rodalume.invalid>")
# Each package's description starts with its own synopsis line; a
# CPACK_PACKAGE_DESCRIPTION_SUMMARY would be put before every one.
set(rodalume_tool_summary "write the normalised reciprocal of a spectrum file")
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
# dpkg-shlibdeps works out the library packages the binaries need.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)

# One Debian package per component, split as Debian splits a library: the
# tool (the components without a name), the shared library, the development
# files and the Python module.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL Unspecified library development)
set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_NAME rodalume)
set(CPACK_DEBIAN_UNSPECIFIED_DESCRIPTION "${rodalume_tool_summary}\n${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME librodalume${RODALUME_SOVERSION})
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
# A shlibs file, so that programs built against it depend on it; the
# ldconfig trigger, in place of the maintainer scripts that cpack would write.
# cpack writes no script of a name listed here, and copies none that does not
# exist (packaging/librodalume/none/ is empty): so the package has no
# maintainer scripts at all, and dpkg removes it whole (a postrm would keep a
# removed package as "rc", for its purge).
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/librodalume/triggers
    ${PROJECT_SOURCE_DIR}/packaging/librodalume/none/postinst ${PROJECT_SOURCE_DIR}/packaging/librodalume/none/postrm)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_COMPONENT_LIBRARY_DESCRIPTION "rodalume library: reciprocal of a spectrum, to the bit
The library behind the rodalume tool: the normalised reciprocal of a spectrum
in memory, or in pieces scanned, planned and applied in any order on any
number of processes, to the same bits as the tool writes.")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME librodalume-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
    "librodalume${RODALUME_SOVERSION} (= ${PROJECT_VERSION})")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION "rodalume library: development files
The C header, the static library and the link to the shared one, a
pkg-config file (rodalume) and a CMake package (find_package(rodalume)) of
the library behind the rodalume tool.")
if(RODALUME_PYTHON)
  list(APPEND CPACK_COMPONENTS_ALL python)
  math(EXPR rodalume_next_python_minor "${Python3_VERSION_MINOR} + 1")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-rodalume)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
      "python3 (>= 3.${Python3_VERSION_MINOR}~), python3 (<< 3.${rodalume_next_python_minor}), python3-numpy")
  # rodalume.dask and examples/dask_invert.py run on a dask cluster.
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SUGGESTS "python3-distributed, python3-dask, python3-matplotlib")
  set(CPACK_COMPONENT_PYTHON_DESCRIPTION "Python 3 module: reciprocal of a spectrum, to the bit, on numpy arrays
The Python 3 module rodalume: the normalised reciprocal of a spectrum held in
a numpy array, or in pieces (dask chunks, several processes), to the same
bits as the rodalume tool writes. The examples (deconvolution, a dask
cluster run) are in /usr/share/doc/python3-rodalume/examples.")
endif()
# Each package has its own copyright and changelog, as Debian wants.
foreach(component IN LISTS CPACK_COMPONENTS_ALL)
  string(TOUPPER ${component} upper)
  if(NOT component STREQUAL "Unspecified")
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/copyright ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
            DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${CPACK_DEBIAN_${upper}_PACKAGE_NAME} COMPONENT ${component})
  endif()
endforeach()
include(CPack)
