# `make uninstall`: removes what the last `cmake --install` of a build put
# under PREFIX, as its install_manifest.txt lists it, with the compiled
# Python files that importing the installed modules left beside them; then
# the folders that install created (install_folders.txt beside the manifest,
# see install_folders.cmake), deepest first, when the removal left them
# empty. Folders that existed before the install, and anything not the
# install's, stay.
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

foreach(file IN LISTS installed)
  if(EXISTS "${file}" OR IS_SYMLINK "${file}")
    file(REMOVE "${file}")
    message(STATUS "Removed: ${file}")
  endif()
  # What Python compiled of an installed module, in its folder's
  # __pycache__ (name.cpython-311.pyc, name.cpython-311.opt-1.pyc).
  if(file MATCHES "^(.*)/([^/]+)\\.py$")
    set(cache "${CMAKE_MATCH_1}/__pycache__")
    file(GLOB compiled "${cache}/${CMAKE_MATCH_2}.*.pyc")
    if(compiled)
      file(REMOVE ${compiled})
      message(STATUS "Removed: ${compiled}")
    endif()
    file(GLOB left "${cache}/*" "${cache}/.*")
    if(IS_DIRECTORY "${cache}" AND NOT left)
      file(REMOVE_RECURSE "${cache}")
    endif()
  endif()
endforeach()

get_filename_component(build_dir "${MANIFEST}" DIRECTORY)
set(created "")
if(EXISTS "${build_dir}/install_folders.txt")
  file(STRINGS "${build_dir}/install_folders.txt" created)
endif()
list(SORT created)
list(REVERSE created)
foreach(folder IN LISTS created)
  string(FIND "${folder}/" "${prefix}/" at)
  file(GLOB left "${folder}/*" "${folder}/.*")
  if(at EQUAL 0 AND IS_DIRECTORY "${folder}" AND NOT IS_SYMLINK "${folder}" AND NOT left)
    file(REMOVE_RECURSE "${folder}")
  endif()
endforeach()
