# Debian package of the tool: `cpack -G DEB` in the build folder makes
# whichimage_VERSION_ARCH.deb from what `cmake --install` installs.
set(WHICHIMAGE_PACKAGE_MAINTAINER
  "whichimage maintainers <maintainers@users.noreply.c-seed-60ab4371.example>"
  CACHE STRING "Maintainer named in the packages")

set(CPACK_PACKAGE_NAME whichimage)
set(CPACK_PACKAGE_VENDOR "whichimage maintainers")
set(CPACK_PACKAGE_CONTACT "${WHICHIMAGE_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "print the disk-image file that backs a mounted volume")
# The lines after the summary in the package's Description field.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "whichimage prints the path of the disk-image file behind the volume"
  "mounted at a given mount point. It reads the listing of attached images"
  "that hdiutil writes, run through the user's shell, in the XML, binary or"
  "text property-list form. Its output, messages and exit statuses are"
  "fixed, for use in scripts.")
if(TARGET hdiutil)
  string(APPEND CPACK_PACKAGE_DESCRIPTION "\n.\n"
    "On Linux the package brings a small hdiutil of its own that lists the\n"
    "loop devices with a backing file, so that loop-mounted images are found\n"
    "the same way.")
endif()
# The installed tree is the root of the package: /usr/bin, /usr/share/man.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Debug information stays in the build folder, not in the package.
set(CPACK_STRIP_FILES ON)
# The copyright file, changelog, compressed manual pages and lintian override
# that Debian asks for are added to the staging tree by this script; the
# CPACK_WHICHIMAGE_ variables are what it needs to know of this build.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/debian/finish_package.cmake)
set(CPACK_WHICHIMAGE_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_WHICHIMAGE_STATIC ${WHICHIMAGE_STATIC})

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${WHICHIMAGE_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Depends is computed from the binaries by dpkg-shlibdeps. A statically
# linked tool (the default on Linux) needs no shared library, so the field
# may well be absent, which is correct.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

include(CPack)
