# What `cmake --install` installs of the library: the shared library (its
# runtime part, and the development link), the static library, the header, a
# pkg-config file and a CMake package giving rodalume::rodalume. Included from
# CMakeLists.txt. The library's parts have components of their own, left out
# of the tool's Debian package.

include(CMakePackageConfigHelpers)

# The static library is C++ inside: a program linked by a C compiler (a
# project of C alone) needs the C++ runtime named, which the static target
# and `pkg-config --static` name. A C++ program names it twice, harmlessly.
if("c++" IN_LIST CMAKE_CXX_IMPLICIT_LINK_LIBRARIES)
  set(rodalume_cxx_runtime c++)
else()
  set(rodalume_cxx_runtime stdc++)
endif()
target_link_libraries(rodalume_static INTERFACE ${rodalume_cxx_runtime})

install(TARGETS rodalume_shared rodalume_static EXPORT rodalume-targets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library NAMELINK_COMPONENT development
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
install(FILES include/rodalume.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)

# pkg-config: the shared library by default; `--static` adds what the static
# one needs besides (the C++ runtime above). Written when installing, for the
# prefix installed to, which `cmake --install --prefix` may change.
install(CODE "
  set(PROJECT_VERSION ${PROJECT_VERSION})
  set(CMAKE_INSTALL_LIBDIR ${CMAKE_INSTALL_LIBDIR})
  set(CMAKE_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR})
  set(rodalume_cxx_runtime ${rodalume_cxx_runtime})
  configure_file(${PROJECT_SOURCE_DIR}/packaging/rodalume.pc.in ${CMAKE_CURRENT_BINARY_DIR}/rodalume.pc @ONLY)
" COMPONENT development)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/rodalume.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
        COMPONENT development)

set(rodalume_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/rodalume)
install(EXPORT rodalume-targets NAMESPACE rodalume:: DESTINATION ${rodalume_cmake_dir} COMPONENT development)
configure_package_config_file(packaging/rodalume-config.cmake.in rodalume-config.cmake
                              INSTALL_DESTINATION ${rodalume_cmake_dir})
# Until the first stable version, a minor version may change the interface.
write_basic_package_version_file(rodalume-config-version.cmake COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/rodalume-config.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/rodalume-config-version.cmake
        DESTINATION ${rodalume_cmake_dir} COMPONENT development)
