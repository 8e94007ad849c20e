# What `cmake --install` puts where, and the Debian package CPack makes of it:
#   bin/mornet, share/applications/mornet.desktop, the icon in the hicolor theme (SVG and PNG)
#   and the AppStream metadata. An installed copy keeps its settings and lists in the user's
#   configuration folder, since it cannot write beside itself.
include(GNUInstallDirs)

set(MORNET_DIST_DIR ${CMAKE_SOURCE_DIR}/dist)
set(MORNET_APPSTREAM_ID example.mornet.mornet)

install(TARGETS mornet RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${MORNET_DIST_DIR}/mornet.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${MORNET_DIST_DIR}/mornet.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${MORNET_DIST_DIR}/mornet.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/128x128/apps)
install(FILES ${MORNET_DIST_DIR}/${MORNET_APPSTREAM_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mornet)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "MORNET developers <mornet@mornet.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Share files and chat among a few computers, no central server")
set(CPACK_PACKAGE_DESCRIPTION
    "Every running copy is at once a server and a client: connect to another copy by its IPv4\n"
    "address, search the files the copies share, download them straight from the copy that\n"
    "shares them and chat with the users of connected copies. Listens on TCP 8508 and 8509.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The Qt libraries (and through libqt6gui6 the X11 platform plugin) come from the binary's own
# links; the font that holds Latin and Hangul alike is named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-nanum")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland")
include(CPack)
