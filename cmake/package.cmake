# The libraries as programs outside this tree use them: headers, static and shared
# libraries, pkg-config files, the CMake package and the manual pages.
include(CMakePackageConfigHelpers)

install(FILES tifflb/tifflb.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tifflb)
install(FILES qel_all/qel_all.h qel_all/qel_console.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/qel_all)
install(FILES man/tifflb.3 man/qel_all.3 DESTINATION ${CMAKE_INSTALL_MANDIR}/man3)

# The .pc files find the prefix from where they lie, so an installed tree can be moved.
file(RELATIVE_PATH QEL_PC_UP ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" QEL_PC_UP "${QEL_PC_UP}")
set(QEL_PC_PREFIX "\${pcfiledir}/${QEL_PC_UP}")
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(QEL_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(QEL_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()

set(QEL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake)
foreach(lib qel_all tifflb)
  install(TARGETS ${lib} ${lib}_shared EXPORT ${lib}Targets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(EXPORT ${lib}Targets NAMESPACE ${lib}:: DESTINATION ${QEL_CMAKE_DIR}/${lib})
  configure_package_config_file(cmake/${lib}Config.cmake.in
    ${CMAKE_BINARY_DIR}/package/${lib}Config.cmake INSTALL_DESTINATION ${QEL_CMAKE_DIR}/${lib})
  write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/${lib}ConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
  install(FILES ${CMAKE_BINARY_DIR}/package/${lib}Config.cmake
    ${CMAKE_BINARY_DIR}/package/${lib}ConfigVersion.cmake DESTINATION ${QEL_CMAKE_DIR}/${lib})
  configure_file(cmake/${lib}.pc.in ${CMAKE_BINARY_DIR}/package/${lib}.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/package/${lib}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()
