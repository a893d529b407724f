# `make uninstall`: removes what the last `cmake --install` of a build put
# under PREFIX, as its install_manifest.txt lists it, then the folders that
# the removal left empty, up to PREFIX itself (which stays).
#
# Usage: cmake -DMANIFEST=BUILD_DIR/install_manifest.txt -DPREFIX=PREFIX -P uninstall.cmake
#
# A manifest is rewritten by every install of the build, the tests' installs
# into scratch folders included: one that lists a file outside PREFIX is for
# another prefix, and nothing is removed.
if(NOT DEFINED MANIFEST OR NOT DEFINED PREFIX)
  message(FATAL_ERROR "uninstall: give -DMANIFEST=... and -DPREFIX=...")
endif()
if(NOT EXISTS "${MANIFEST}")
  message(FATAL_ERROR "uninstall: ${MANIFEST}: no such file: nothing was installed from this build")
endif()
get_filename_component(prefix "${PREFIX}" ABSOLUTE)
file(STRINGS "${MANIFEST}" installed)
foreach(file IN LISTS installed)
  string(FIND "${file}" "${prefix}/" at)
  if(NOT at EQUAL 0)
    message(FATAL_ERROR "uninstall: ${MANIFEST} lists ${file}, outside ${prefix}: it is the manifest of an "
                        "install to another prefix; install again with this prefix first")
  endif()
endforeach()

set(folders "")
foreach(file IN LISTS installed)
  if(EXISTS "${file}" OR IS_SYMLINK "${file}")
    file(REMOVE "${file}")
    message(STATUS "Removed: ${file}")
  endif()
  get_filename_component(folder "${file}" DIRECTORY)
  list(APPEND folders "${folder}")
endforeach()

# Each folder a file was in, then its parents, while they are empty: the
# deepest first, so that a parent is empty by the time it is reached.
set(candidates "")
foreach(folder IN LISTS folders)
  string(FIND "${folder}/" "${prefix}/" at)
  while(at EQUAL 0 AND NOT folder STREQUAL prefix)
    list(APPEND candidates "${folder}")
    get_filename_component(folder "${folder}" DIRECTORY)
    string(FIND "${folder}/" "${prefix}/" at)
  endwhile()
endforeach()
list(REMOVE_DUPLICATES candidates)
list(SORT candidates)
list(REVERSE candidates)
foreach(folder IN LISTS candidates)
  file(GLOB left "${folder}/*" "${folder}/.*")
  if(IS_DIRECTORY "${folder}" AND NOT left)
    file(REMOVE_RECURSE "${folder}")
  endif()
endforeach()
