# A Debian package of what `cmake --install` puts down (scripts/package.sh builds it). The
# library dependencies come from the executable itself (dpkg-shlibdeps), so they name exactly
# the Qt, libcurl, PCRE2 and pugixml packages of the system it was built on.
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "mumian")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "Mumian developers <mumian@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "search video catalogue sites, play episodes and cast them to DLNA renderers")
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "木棉 searches the video-catalogue sites listed in its configuration file, shows a\n"
    "title's poster and details, lists its episodes with their play addresses, plays an\n"
    "episode or copies its stream address, and casts an episode to a DLNA renderer found\n"
    "on the local network.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "video")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Not visible to dpkg-shlibdeps: every caption of the window is Chinese and comes out as boxes
# without a CJK font.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-wqy-microhei | fonts-noto-cjk")
# Play opens the episode's address in the user's browser or player through xdg-open.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
include(CPack)
