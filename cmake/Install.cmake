# Installation layout and the Debian package.
#
# `cmake --install` lays the program out as a desktop application under the prefix:
#   bin/pebblecast
#   share/applications/<id>.desktop
#   share/metainfo/<id>.metainfo.xml
#   share/icons/hicolor/NxN/apps/<id>.png and share/icons/hicolor/scalable/apps/<id>.svg
#   share/man/man1/pebblecast.1.gz
#   share/doc/pebblecast/{copyright,changelog.gz}
#   lib/firewalld/services/pebblecast.xml
#   etc/ufw/applications.d/pebblecast (for the prefix /usr: /etc/ufw/applications.d/pebblecast)
# where <id> is the one application id below. `cpack` turns the same install into
# pebblecast_<version>_<arch>.deb with the prefix /usr.

include(GNUInstallDirs)

# Every installed file that a desktop or software centre looks up is named with this id;
# the desktop entry names the icon by it and the metainfo names the desktop entry by it.
set(PEBBLE_APP_ID io.github.pebblecast.Pebblecast)
# The hicolor sizes drawn in res/hicolor/NxN/pebblecast.png.
set(PEBBLE_ICON_SIZES 16 22 24 32 48 64 128 256)

# The project's site: the metainfo's homepage (under which its screenshots are served) and the
# package's Homepage field.
set(PEBBLE_HOMEPAGE https://github.com/pebblecast/pebblecast)

set(PEBBLE_PACKAGE_MAINTAINER "Pebblecast maintainers <maintainers@users.noreply.c-seed-ab0cec9e.example>"
    CACHE STRING "Maintainer named in the Debian package and its changelog (Name <address>)")

# Installing and packaging take what has been built and build nothing themselves: without
# this, `cpack` and `make install` first build every target of the tree, tests included,
# which makes packaging slow and hostage to any test that does not build.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

# Directories come out 0755 whatever the umask of whoever installs or packages.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(_pebble_pkg_src ${PROJECT_SOURCE_DIR}/packaging)
set(_pebble_pkg_bin ${PROJECT_BINARY_DIR}/packaging)
set(_pebble_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/pebblecast)

# Compresses src to dst the way Debian wants it: maximum compression, no name or time stamp
# in the header, so that the same source gives the same bytes. Done at configure time, and
# configure runs again when src changes, so an install never needs a build step of its own.
function(pebble_gzip src dst)
  execute_process(COMMAND gzip -9nc INPUT_FILE ${src} OUTPUT_FILE ${dst} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "gzip ${src} failed: ${rc}")
  endif()
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${src})
endfunction()

file(MAKE_DIRECTORY ${_pebble_pkg_bin})
pebble_gzip(${_pebble_pkg_src}/pebblecast.1 ${_pebble_pkg_bin}/pebblecast.1.gz)
configure_file(${_pebble_pkg_src}/debian/changelog.in ${_pebble_pkg_bin}/changelog @ONLY)
pebble_gzip(${_pebble_pkg_bin}/changelog ${_pebble_pkg_bin}/changelog.gz)

install(TARGETS pebblecast RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${_pebble_pkg_src}/${PEBBLE_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${_pebble_pkg_src}/${PEBBLE_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size IN LISTS PEBBLE_ICON_SIZES)
  install(FILES ${PROJECT_SOURCE_DIR}/res/hicolor/${size}x${size}/pebblecast.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME ${PEBBLE_APP_ID}.png)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/res/pebblecast.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME ${PEBBLE_APP_ID}.svg)
install(FILES ${_pebble_pkg_bin}/pebblecast.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${_pebble_pkg_src}/debian/copyright ${_pebble_pkg_bin}/changelog.gz
        DESTINATION ${_pebble_doc_dir})
# Firewall definitions for the range of ports a session can use, so that one command opens
# them: `ufw allow Pebblecast` or `firewall-cmd --add-service=pebblecast`. firewalld reads the
# services of packages from /usr/lib/firewalld/services; ufw reads profiles only from
# /etc/ufw/applications.d. The profile goes to the prefix's configuration folder, chosen when
# installing as GNUInstallDirs chooses it: /etc for the prefix /usr (the package), <prefix>/etc
# otherwise, so that an install into a prefix of one's own never writes to /etc.
install(FILES ${_pebble_pkg_src}/firewall/pebblecast.xml
        DESTINATION lib/firewalld/services)
install(CODE "
  if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
    set(_pebble_etc /etc)
  else()
    set(_pebble_etc \"\${CMAKE_INSTALL_PREFIX}/etc\")
  endif()
  file(INSTALL DESTINATION \"\${_pebble_etc}/ufw/applications.d\" TYPE FILE RENAME pebblecast
       FILES \"${_pebble_pkg_src}/firewall/ufw-pebblecast\")
")
# A file under /etc in a Debian package is a conffile: dpkg keeps the administrator's edits.
file(WRITE ${_pebble_pkg_bin}/conffiles "/etc/ufw/applications.d/pebblecast\n")

# The Debian package. Its library dependencies are computed by dpkg-shlibdeps from the
# installed program (a missing dpkg-shlibdeps stops cpack; see CPackProjectConfig.cmake.in);
# the rest are what the program needs but does not link:
# - the Japanese font that stands in for the windows' font face;
# - the toolkit's own translations, for its standard buttons and dialogs in the user's language;
# - a complete input method for Qt 6, without which Japanese cannot be typed into the chat:
#   fcitx5 with its Qt 6 frontend and the Mozc engine, or IBus with Mozc (Qt 6 carries its
#   IBus client itself). Debian relations are an AND of ORs, so "(fcitx5-mozc AND
#   fcitx5-frontend-qt6) OR ibus-mozc" is written as two groups that each end in ibus-mozc;
#   an IBus user with Mozc gets nothing more, and anyone else gets fcitx5 complete. A front
#   end alone, or an engine without the Qt 6 front end, is not enough. uim has no Qt 6
#   module in Debian 12 and so does not count;
# - Qt's Wayland platform plugin, so that the program runs natively on a Wayland desktop
#   rather than through XWayland.
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pebblecast)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Pebblecast developers")
set(CPACK_PACKAGE_CONTACT ${PEBBLE_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "shared stone board and chat for the local network")
set(CPACK_PACKAGE_DESCRIPTION
    "Pebblecast puts one shared 19 by 19 stone board and a chat in front of
several people on the same local network. Every running copy shows the board,
the number of white and black stones, the cell under the mouse pointer and the
chat log. The board knows no game rules: stones are placed and removed freely,
and every change is announced in the chat.
.
Copies find each other by UDP broadcast on one port between 1500 and 2000;
there is no server. Boards can be saved to and loaded from small text files.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${PEBBLE_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${PEBBLE_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-ipafont-gothic, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fcitx5-mozc | ibus-mozc, fcitx5-frontend-qt6 | ibus-mozc, qt6-wayland")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${_pebble_pkg_bin}/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The same commit gives the same .deb, byte for byte: CPack takes every time stamp in the
# archives from SOURCE_DATE_EPOCH, which the project config sets from the commit at cpack
# time (and which wins when the caller sets it).
configure_file(${PROJECT_SOURCE_DIR}/cmake/CPackProjectConfig.cmake.in
               ${PROJECT_BINARY_DIR}/CPackProjectConfig.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/CPackProjectConfig.cmake)
# A source package from `cpack --config CPackSourceConfig.cmake` leaves out build trees
# and version control.
set(CPACK_SOURCE_GENERATOR TXZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\.git/" "/build[^/]*/")
include(CPack)
