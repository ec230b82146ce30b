# cmake --install: the public header, the shared library with its SONAME links,
# the posterink command and its manual page, and the files through which other
# builds find the library: a CMake package (find_package(PosterInk), target
# PosterInk::posterink) and a pkg-config file (posterink.pc). The internal
# object library and the test and fuzzing programs stay in the build tree.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

target_include_directories(posterink PUBLIC $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)

install(TARGETS posterink EXPORT PosterInkTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
)
install(TARGETS posterink_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES docs/posterink.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(POSTERINK_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/PosterInk)
install(EXPORT PosterInkTargets NAMESPACE PosterInk:: DESTINATION ${POSTERINK_CMAKE_DIR})
configure_package_config_file(cmake/PosterInkConfig.cmake.in
  ${PROJECT_BINARY_DIR}/PosterInkConfig.cmake
  INSTALL_DESTINATION ${POSTERINK_CMAKE_DIR}
)
# One major version keeps one SONAME, so any 1.x satisfies a request for 1.y
# with y not above x.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/PosterInkConfigVersion.cmake
  COMPATIBILITY SameMajorVersion
)
install(FILES ${PROJECT_BINARY_DIR}/PosterInkConfig.cmake
              ${PROJECT_BINARY_DIR}/PosterInkConfigVersion.cmake
        DESTINATION ${POSTERINK_CMAKE_DIR})

# posterink.pc names its directories relative to where it lies, like the CMake
# package, so that both stay right under `cmake --install --prefix` and after a
# move of the whole prefix.
set(pkgconfig_dir ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH pc_to_prefix ${pkgconfig_dir} ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" pc_to_prefix "${pc_to_prefix}")
set(PC_PREFIX "\${pcfiledir}/${pc_to_prefix}")
foreach(dir IN ITEMS LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
configure_file(cmake/posterink.pc.in ${PROJECT_BINARY_DIR}/posterink.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/posterink.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
