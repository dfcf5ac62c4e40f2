# Install rules: the library with its headers, a CMake package
# (find_package(qrnfacebeauty)) and a pkg-config file (qrnfacebeauty.pc).
include(CMakePackageConfigHelpers)

set(QRN_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/qrnfacebeauty)

install(TARGETS qrnfacebeauty EXPORT qrnfacebeautyTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
install(FILES include/qrn_facebeauty.h include/qrn_utils_imageinfo.h include/qrn_camera_faces.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/qrnfacebeauty COMPONENT development)

install(EXPORT qrnfacebeautyTargets NAMESPACE qrnfacebeauty::
  DESTINATION ${QRN_CMAKE_PACKAGE_DIR} COMPONENT development)
configure_package_config_file(cmake/qrnfacebeautyConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/qrnfacebeautyConfig.cmake
  INSTALL_DESTINATION ${QRN_CMAKE_PACKAGE_DIR}
  PATH_VARS CMAKE_INSTALL_INCLUDEDIR CMAKE_INSTALL_DATADIR)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/qrnfacebeautyConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/qrnfacebeautyConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/qrnfacebeautyConfigVersion.cmake
  DESTINATION ${QRN_CMAKE_PACKAGE_DIR} COMPONENT development)

# The .pc file finds the prefix from its own place, so the installed tree
# can be moved (or installed with cmake --install --prefix).
file(RELATIVE_PATH QRN_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" QRN_PC_TO_PREFIX "${QRN_PC_TO_PREFIX}")
configure_file(cmake/qrnfacebeauty.pc.in ${CMAKE_CURRENT_BINARY_DIR}/qrnfacebeauty.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/qrnfacebeauty.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)
