# The Debian package for Linux nodes: `cpack --preset release` after the release build.
#
# The static executable goes where Debian's web servers look for CGI programs
# (/usr/lib/cgi-bin), the operator's guide, the example server configurations, the copyright
# note and a changelog under /usr/share/doc/plugin-brelvane, and lintian's override for the
# static link under /usr/share/lintian/overrides. Debian package names cannot hold
# "_", hence the hyphen.
if(WIN32)
  return()
endif()

set(deb_name plugin-brelvane)
set(deb_doc share/doc/${deb_name})
set(BRELVANE_MAINTAINER "plugin_brelvane maintainers <maintainers@users.noreply.c-seed-a9091dc9.example>"
    CACHE STRING "Maintainer named in the Debian package")

# Files and folders as Debian wants them, whatever the builder's umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
install(TARGETS plugin_brelvane RUNTIME DESTINATION lib/cgi-bin)

set(deb_stage ${CMAKE_BINARY_DIR}/packaging)
set(VERSION ${PROJECT_VERSION})
configure_file(${CMAKE_SOURCE_DIR}/packaging/README-operator.txt ${deb_stage}/README @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/packaging/copyright ${deb_stage}/copyright COPYONLY)
# The changelog names the version being built; its date is the build's (SOURCE_DATE_EPOCH
# makes it reproducible), compressed without a time stamp as Debian asks.
string(TIMESTAMP deb_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE ${deb_stage}/changelog
  "${deb_name} (${PROJECT_VERSION}) unstable; urgency=medium\n\n"
  "  * Release ${PROJECT_VERSION} of plugin_brelvane.\n\n"
  " -- ${BRELVANE_MAINTAINER}  ${deb_date}\n")
execute_process(COMMAND gzip -9nc ${deb_stage}/changelog
                OUTPUT_FILE ${deb_stage}/changelog.gz COMMAND_ERROR_IS_FATAL ANY)
install(FILES ${deb_stage}/README ${deb_stage}/copyright ${deb_stage}/changelog.gz
        DESTINATION ${deb_doc})
# The static link is deliberate (see CMakeLists.txt); lintian is told so.
install(FILES ${CMAKE_SOURCE_DIR}/packaging/lintian-overrides
        DESTINATION share/lintian/overrides RENAME ${deb_name})
foreach(server apache lighttpd nginx)
  install(FILES ${CMAKE_SOURCE_DIR}/host/${server}/plugin_brelvane.conf
          DESTINATION ${deb_doc}/examples/${server})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${deb_name})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${BRELVANE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Statically linked: it needs no other package.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "account quota dashboard for a NORVANTA bot node (CGI plug-in)")
set(CPACK_PACKAGE_DESCRIPTION
  "A plug-in for the web server of a NORVANTA bot node. For every Google
account of the node it runs the quota tool norvanta-brelvane and shows how
much model quota is left (Gemini, Argon and Claude pools, five-hour and weekly
windows, reset times), and it lets the operator choose the account the node
uses. It answers as a JSON API and, without API parameters, as a dashboard
page with light and dark themes.

The program is installed as /usr/lib/cgi-bin/plugin_brelvane; example
configurations for lighttpd, Apache and nginx (with fcgiwrap) are in
/usr/share/doc/plugin-brelvane/examples.")
include(CPack)
