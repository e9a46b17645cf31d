# Debian packages by CPack: "pobo" (the game, its menu entry and icons) and "pobo-cloud" (the
# server, its service unit and the game's data, which the game's package depends on). Library
# dependencies come from dpkg-shlibdeps; the fonts the game draws its text with are added.

# The version the game shows must be the packages' version.
file(READ ${PROJECT_SOURCE_DIR}/src/app/Version.cpp version_source)
if(NOT version_source MATCHES "\"Pobo ${PROJECT_VERSION_MAJOR}\\.${PROJECT_VERSION_MINOR} ")
  message(FATAL_ERROR "src/app/Version.cpp does not name version "
                      "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR} of project()")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pobo)
set(CPACK_PACKAGE_VENDOR "The Pobo developers")
set(CPACK_PACKAGE_CONTACT "The Pobo developers <pobo@pobo.invalid>")
# The unit names the programs by their full path, so the packages install where the build
# was configured to (the "package" preset: /usr).
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_COMPONENTS_ALL game cloud)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${POBO_PUBLIC_URL})
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)

set(CPACK_DEBIAN_GAME_PACKAGE_NAME pobo)
set(CPACK_DEBIAN_GAME_PACKAGE_SECTION games)
set(CPACK_DEBIAN_GAME_PACKAGE_DEPENDS
    "pobo-cloud (= ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}), fonts-dejavu-core, fonts-noto-core")
set(CPACK_COMPONENT_GAME_DESCRIPTION
    "portrait arcade game with a shop, leaderboards and tournaments\n"
    "A round friend falls and bounces on rising platforms, steered by holding either half of\n"
    "the screen. Sign-in, wallet, leaderboards and tournaments run on a cloud built into the\n"
    "game unless online services are configured.")

set(CPACK_DEBIAN_CLOUD_PACKAGE_NAME pobo-cloud)
set(CPACK_DEBIAN_CLOUD_PACKAGE_SECTION net)
set(CPACK_COMPONENT_CLOUD_DESCRIPTION
    "local cloud server for the Pobo game\n"
    "A realtime JSON database over REST, the sign-in token exchange and the tournament and\n"
    "one-against-one backend, stored in SQLite, with a systemd service, online backups,\n"
    "Prometheus metrics and a health check. Also carries the game's data.")
set(CPACK_DEBIAN_CLOUD_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/packaging/debian/postinst ${PROJECT_SOURCE_DIR}/packaging/debian/postrm)

include(CPack)
