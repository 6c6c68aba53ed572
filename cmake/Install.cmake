# `cmake --install` lays out, under the prefix:
#   lib/tarvo/            a runnable home: tarvo-server, tarvo-monitor, tarvo-ctl,
#                         libtarvo_vcl.so, the console window's library (when built), vcls/,
#                         apps/ (the sample apps) and dist/ (when built)
#   bin/                  links to the three programs there
#   include/tarvo/        the SDK headers apps and renderers build against, and qxCommon.h
#   lib/libqxcommon.a     the renderers' shared helpers
#   lib/cmake/Tarvo/      the package for find_package(Tarvo): Tarvo::vcl, Tarvo::qxcommon,
#                         tarvo_add_app and tarvo_add_renderer
#   lib/pkgconfig/tarvo.pc
#   share/tarvo/deploy/   the systemd unit, the nginx configuration and its renderer, for this
#                         prefix
# The host's own headers stay out: nothing installed includes them.
include(CMakePackageConfigHelpers)

set(_tarvo_home lib/tarvo)

install(TARGETS tarvo_vcl EXPORT TarvoTargets LIBRARY DESTINATION ${_tarvo_home})
install(TARGETS qxcommon EXPORT TarvoTargets ARCHIVE DESTINATION lib)
install(TARGETS tarvo-server tarvo-monitor tarvo-ctl RUNTIME DESTINATION ${_tarvo_home})
if(TARGET tarvo_window)
  install(TARGETS tarvo_window LIBRARY DESTINATION ${_tarvo_home})
endif()
foreach(_program tarvo-server tarvo-monitor tarvo-ctl)
  # A link, not a copy: the server takes the folder it really lives in as its home.
  install(CODE "
    file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
    file(CREATE_LINK ../${_tarvo_home}/${_program}
         \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/${_program}\" SYMBOLIC)")
endforeach()
if(TARVO_DIST)
  install(DIRECTORY ${TARVO_HOME}/dist/ DESTINATION ${_tarvo_home}/dist)
endif()

# What apps and renderers include. ReplyCoding.h, TextScan.h and TextCodingsDetail.h are the
# SDK's own and the host's.
file(GLOB _tarvo_sdk_headers ${CMAKE_SOURCE_DIR}/src/plugin/*.h)
list(REMOVE_ITEM _tarvo_sdk_headers ${CMAKE_SOURCE_DIR}/src/plugin/ReplyCoding.h
     ${CMAKE_SOURCE_DIR}/src/plugin/TextScan.h ${CMAKE_SOURCE_DIR}/src/plugin/TextCodingsDetail.h)
install(FILES ${_tarvo_sdk_headers} ${CMAKE_SOURCE_DIR}/vcls/common/qxCommon.h
        DESTINATION include/tarvo)

install(EXPORT TarvoTargets NAMESPACE Tarvo:: DESTINATION lib/cmake/Tarvo)
set(TARVO_SERVER_HOME_DIR ${_tarvo_home})
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/TarvoConfig.cmake.in
  ${CMAKE_BINARY_DIR}/sdk/TarvoConfig.cmake INSTALL_DESTINATION lib/cmake/Tarvo
  PATH_VARS TARVO_SERVER_HOME_DIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/sdk/TarvoConfigVersion.cmake
  VERSION 1.0.0 COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/sdk/TarvoConfig.cmake
              ${CMAKE_BINARY_DIR}/sdk/TarvoConfigVersion.cmake
        DESTINATION lib/cmake/Tarvo)
install(FILES ${CMAKE_SOURCE_DIR}/cmake/Tarvo.cmake DESTINATION lib/cmake/Tarvo
        RENAME TarvoHelpers.cmake)

configure_file(${CMAKE_SOURCE_DIR}/cmake/tarvo.pc.in ${CMAKE_BINARY_DIR}/sdk/tarvo.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/sdk/tarvo.pc DESTINATION lib/pkgconfig)

# deploy/ under share/tarvo/deploy (the unit's Documentation=); the unit and the nginx renderer
# name the prefix they are installed under.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/deploy/ DESTINATION share/tarvo/deploy
        USE_SOURCE_PERMISSIONS
        PATTERN "tarvo-server@.service" EXCLUDE PATTERN "render-nginx-conf" EXCLUDE)
foreach(_deploy "tarvo-server@.service" "render-nginx-conf")
  if(_deploy STREQUAL "render-nginx-conf")
    set(_mode "OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE")
  else()
    set(_mode "OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ")
  endif()
  install(CODE "
    set(IN \"${CMAKE_SOURCE_DIR}/deploy/${_deploy}\")
    set(OUT \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/share/tarvo/deploy/${_deploy}\")
    set(PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
    set(MODE ${_mode})
    message(STATUS \"Installing: \${OUT}\")
    include(\"${CMAKE_SOURCE_DIR}/cmake/RenderDeploy.cmake\")")
endforeach()
