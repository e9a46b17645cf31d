# cmake --install: the programs in bin/, the game's data in share/pobo/ (both programs look
# for it at ../share/pobo beside their executable), the desktop entry, icons, AppStream
# metadata, the service unit and the documents. Components: "game" for pobo, "cloud" for
# pobo-cloud and the data it verifies games with.
include(GNUInstallDirs)

install(TARGETS pobo-cloud RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT cloud)
install(DIRECTORY assets/ DESTINATION ${CMAKE_INSTALL_DATADIR}/pobo COMPONENT cloud)
configure_file(packaging/pobo-cloud.service.in ${PROJECT_BINARY_DIR}/packaging/pobo-cloud.service
               @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/packaging/pobo-cloud.service
        DESTINATION lib/systemd/system COMPONENT cloud)
install(FILES packaging/pobo-cloud.env README.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/../pobo-cloud COMPONENT cloud)

install(TARGETS pobo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT game)
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT game)

configure_file(packaging/pobo.desktop.in
               ${PROJECT_BINARY_DIR}/packaging/${POBO_APP_ID}.desktop @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/packaging/${POBO_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT game)

# The metadata's screenshots are pictures of docs/screenshots at the project's public address.
set(POBO_SCREENSHOTS "menu_english_540x960|The main menu" "game_play_540x960|Bouncing up the platforms"
    "shop_540x960|The character shop" "royal_browser_english_540x960|Tournaments to join")
set(POBO_SCREENSHOTS_XML "")
set(kind " type=\"default\"")
foreach(entry ${POBO_SCREENSHOTS})
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 shot)
  list(GET parts 1 caption)
  if(NOT EXISTS ${PROJECT_SOURCE_DIR}/docs/screenshots/${shot}.png)
    message(FATAL_ERROR "docs/screenshots/${shot}.png is missing (named by the AppStream metadata)")
  endif()
  string(APPEND POBO_SCREENSHOTS_XML
         "    <screenshot${kind}>\n      <caption>${caption}</caption>\n"
         "      <image type=\"source\" width=\"540\" height=\"960\">"
         "${POBO_PUBLIC_URL}/docs/screenshots/${shot}.png</image>\n    </screenshot>\n")
  set(kind "")
endforeach()
configure_file(packaging/pobo.metainfo.xml.in
               ${PROJECT_BINARY_DIR}/packaging/${POBO_APP_ID}.metainfo.xml @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/packaging/${POBO_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT game)

# Icons: the game's own icon art drawn at the usual sizes by the loader the game uses.
if(TARGET pobo_desktop)
  add_executable(pobo-render-icon packaging/render_icon.cpp)
  pobo_target_defaults(pobo-render-icon)
  target_link_libraries(pobo-render-icon PRIVATE SDL2::SDL2 PkgConfig::SDL2_EXTRA)
  set(icon_pngs "")
  foreach(size 16 24 32 48 64 128 256 512)
    set(png ${PROJECT_BINARY_DIR}/icons/${size}x${size}/pobo.png)
    add_custom_command(OUTPUT ${png}
                       COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/icons/${size}x${size}
                       COMMAND pobo-render-icon ${PROJECT_SOURCE_DIR}/assets/images/icon_big.svg
                               ${size} ${png}
                       DEPENDS pobo-render-icon ${PROJECT_SOURCE_DIR}/assets/images/icon_big.svg
                       COMMENT "Drawing the ${size}px icon")
    list(APPEND icon_pngs ${png})
    install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            COMPONENT game)
  endforeach()
  add_custom_target(pobo-icons ALL DEPENDS ${icon_pngs})
endif()
install(FILES assets/images/icon_big.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME pobo.svg COMPONENT game)
