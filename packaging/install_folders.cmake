# Which folders an install creates, so that `make uninstall` removes those
# and only those: a folder that existed before (with PREFIX=/usr/local,
# include/ and share/man/) stays, even when the install left it empty.
# Included first in CMakeLists.txt, it adds the install's first step, which
# notes the folders that exist under the prefix, four levels deep (as deep
# as any folder installed to); rodalume_install_folders_record() adds the
# last, which writes the folders holding installed files that did not exist,
# one a line, to install_folders.txt beside install_manifest.txt. A folder
# deeper than noted is taken as existing before, so a new, deeper
# destination is never removed, and the test of an empty prefix after
# `make uninstall` shows it. cpack's installs (by component) note nothing.

install(CODE "set(rodalume_folders_record \"${PROJECT_BINARY_DIR}/install_folders.txt\")")
install(CODE [[
  if(NOT CMAKE_INSTALL_COMPONENT)
    set(rodalume_prefix "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
    set(rodalume_folders_before "")
    set(level "${rodalume_prefix}")
    foreach(depth RANGE 1 4)
      set(next "")
      foreach(folder IN LISTS level)
        file(GLOB children LIST_DIRECTORIES true "${folder}/*")
        foreach(child IN LISTS children)
          if(IS_DIRECTORY "${child}")
            list(APPEND next "${child}")
          endif()
        endforeach()
      endforeach()
      list(APPEND rodalume_folders_before ${next})
      set(level ${next})
    endforeach()
  endif()
]])

function(rodalume_install_folders_record)
  install(CODE [[
    if(NOT CMAKE_INSTALL_COMPONENT)
      set(created "")
      foreach(file IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
        get_filename_component(folder "${file}" DIRECTORY)
        string(FIND "${folder}/" "${rodalume_prefix}/" at)
        while(at EQUAL 0 AND NOT folder STREQUAL rodalume_prefix)
          string(REPLACE "${rodalume_prefix}/" "" relative "${folder}")
          string(REGEX MATCHALL "/" slashes "${relative}")
          list(LENGTH slashes depth)
          list(FIND rodalume_folders_before "${folder}" existed)
          if(depth LESS 4 AND existed EQUAL -1)
            list(APPEND created "${folder}")
          endif()
          get_filename_component(folder "${folder}" DIRECTORY)
          string(FIND "${folder}/" "${rodalume_prefix}/" at)
        endwhile()
      endforeach()
      list(REMOVE_DUPLICATES created)
      string(REPLACE ";" "\n" created "${created}")
      file(WRITE "${rodalume_folders_record}" "${created}\n")
    endif()
  ]])
endfunction()
