# Install rules: the two shared libraries with their headers, a pkg-config
# file for each, the CMake package NxPDF417Decode (find_package), the
# command-line tool and the demo (their own folders add those two), and the
# sample images. Everything is relocatable: the pkg-config files and the
# CMake package find the prefix from where they are installed.
include(CMakePackageConfigHelpers)

# Installed libraries find each other in their own folder.
set_target_properties(NxPDF417Decode NxImageRW PROPERTIES INSTALL_RPATH "$ORIGIN")

install(TARGETS NxPDF417Decode NxImageRW
  EXPORT NxPDF417DecodeTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

set(NX_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/NxPDF417Decode)
install(EXPORT NxPDF417DecodeTargets
  NAMESPACE NxPDF417Decode::
  DESTINATION ${NX_CMAKE_PACKAGE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/NxPDF417DecodeConfig.cmake.in
  ${CMAKE_BINARY_DIR}/NxPDF417DecodeConfig.cmake
  INSTALL_DESTINATION ${NX_CMAKE_PACKAGE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/NxPDF417DecodeConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/NxPDF417DecodeConfig.cmake
              ${CMAKE_BINARY_DIR}/NxPDF417DecodeConfigVersion.cmake
  DESTINATION ${NX_CMAKE_PACKAGE_DIR})

# pkg-config files: the prefix is found relative to the file itself.
set(NX_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH NX_PC_RELATIVE_PREFIX /root/${NX_PC_DIR} /root)
string(REGEX REPLACE "/$" "" NX_PC_RELATIVE_PREFIX "${NX_PC_RELATIVE_PREFIX}")
foreach(lib NxPDF417Decode NxImageRW)
  set(NX_PC_NAME ${lib})
  if(lib STREQUAL NxPDF417Decode)
    set(NX_PC_DESCRIPTION "Finds and decodes PDF417 barcodes in raster images")
  else()
    set(NX_PC_DESCRIPTION "Reads the pages of image files for the PDF417 decoder")
  endif()
  configure_file(${CMAKE_CURRENT_LIST_DIR}/NxPDF417Decode.pc.in
    ${CMAKE_BINARY_DIR}/${lib}.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/${lib}.pc DESTINATION ${NX_PC_DIR})
endforeach()
