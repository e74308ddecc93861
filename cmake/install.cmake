# Installation: `cmake --install <build> --prefix P` puts the static libraries (corvane and the
# ionisation library kelda that it links) under P/lib, the headers under P/include/corvane
# with the folders of the sources (a program includes "main/part.hpp" as the sources do), the
# set-up tool under P/bin and the CMake package under P/lib/cmake/corvane, so that
#   find_package(corvane CONFIG REQUIRED)
#   target_link_libraries(app PRIVATE corvane::corvane)
# gives the include path, this build's capacities, OpenMP and fmt.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(CORVANE_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/corvane)

install(TARGETS corvane kelda EXPORT corvaneTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/src/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/corvane
        FILES_MATCHING PATTERN "*.hpp")
install(TARGETS corvanesetup RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(EXPORT corvaneTargets NAMESPACE corvane:: DESTINATION ${CORVANE_INSTALL_CMAKEDIR})

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/corvaneConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/corvaneConfig.cmake
                              INSTALL_DESTINATION ${CORVANE_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/corvaneConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY ExactVersion)
install(FILES ${PROJECT_BINARY_DIR}/corvaneConfig.cmake ${PROJECT_BINARY_DIR}/corvaneConfigVersion.cmake
        DESTINATION ${CORVANE_INSTALL_CMAKEDIR})
