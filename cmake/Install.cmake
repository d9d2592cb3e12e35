# What `cmake --install` puts where, as a Linux desktop program is laid out: the executable, a
# menu entry, the AppStream description that software centres show, the icon in the hicolor
# theme (SVG and the rendered sizes) and an example configuration file with the documentation. The program reads its configuration from beside
# the executable or from the user's configuration folder, never from the installed example.
include(GNUInstallDirs)

# Directories created by the install are world-readable whatever the umask of the builder.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

install(TARGETS mumian RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The menu entry and the AppStream file share one id, as software centres pair them.
install(FILES "${PROJECT_SOURCE_DIR}/data/org.example.mumian.desktop"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES "${PROJECT_SOURCE_DIR}/data/org.example.mumian.metainfo.xml"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES "${MUMIAN_ICON_SVG}" DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(DIRECTORY "${MUMIAN_ICON_DIR}/hicolor" DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
install(FILES "${PROJECT_SOURCE_DIR}/data/源站配置.ini"
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
