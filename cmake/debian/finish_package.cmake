# Run by CPack on the Debian package's staging tree, after the install rules
# have filled it and before the package is made (CPACK_PRE_BUILD_SCRIPTS).
# It adds what Debian asks of every package and a plain `cmake --install`
# has no use for: the licence as a machine-readable copyright file, the
# changelog, manual pages compressed, the lintian override for the
# statically linked tool, and the zsh completion where Debian's zsh looks. Other generators get the tree unchanged.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

set(root "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(source "${CPACK_WHICHIMAGE_SOURCE_DIR}")
set(doc "${root}/share/doc/${CPACK_PACKAGE_NAME}")

# Debian's copyright file holds the licence, so a copy of LICENSE beside it
# would only be a second place for the same text.
file(REMOVE "${doc}/LICENSE")
file(MAKE_DIRECTORY "${doc}")

# The copyright file is made from LICENSE, so the two cannot disagree: the
# holder from its copyright line, the licence from its permission notice
# on, each line indented and each empty line a lone dot.
file(READ "${source}/LICENSE" license)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]+)" holder_line "${license}")
string(FIND "${license}" "Permission is hereby granted" notice_start)
if(NOT holder_line OR notice_start EQUAL -1)
  message(FATAL_ERROR "LICENSE has no copyright line or no MIT permission notice")
endif()
string(SUBSTRING "${license}" ${notice_start} -1 notice)
string(STRIP "${notice}" notice)
string(REPLACE "\n\n" "\n.\n" notice "${notice}")
string(REPLACE "\n" "\n " notice "${notice}")
file(WRITE "${doc}/copyright"
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: ${CPACK_PACKAGE_NAME}\n"
  "\n"
  "Files: *\n"
  "Copyright: ${CMAKE_MATCH_1}\n"
  "License: Expat\n"
  " ${notice}\n")

# gzip -n leaves the name and time stamp out, so that the same sources make
# the same package; -9 is what Debian's tools use.
function(compress_into_package file)
  execute_process(COMMAND gzip -9nf "${file}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip -9n ${file} failed: ${status}")
  endif()
endfunction()

file(COPY_FILE "${source}/cmake/debian/changelog" "${doc}/changelog")
compress_into_package("${doc}/changelog")
file(GLOB manual_pages "${root}/share/man/man*/*")
foreach(page IN LISTS manual_pages)
  if(NOT page MATCHES "\\.gz$")
    compress_into_package("${page}")
  endif()
endforeach()

# Debian's zsh looks for packages' completions in vendor-completions; the
# site-functions folder under /usr is not on its path.
set(zsh_site "${root}/share/zsh/site-functions/_whichimage")
if(EXISTS "${zsh_site}")
  file(MAKE_DIRECTORY "${root}/share/zsh/vendor-completions")
  file(RENAME "${zsh_site}" "${root}/share/zsh/vendor-completions/_whichimage")
  file(REMOVE "${root}/share/zsh/site-functions")
endif()

if(CPACK_WHICHIMAGE_STATIC)
  file(MAKE_DIRECTORY "${root}/share/lintian/overrides")
  file(COPY_FILE "${source}/cmake/debian/lintian-overrides"
    "${root}/share/lintian/overrides/${CPACK_PACKAGE_NAME}")
endif()

# What is made here gets the permissions a package expects, whatever the
# umask of the one who runs cpack.
file(GLOB_RECURSE added LIST_DIRECTORIES true "${doc}/*" "${root}/share/lintian/*")
foreach(path IN LISTS added)
  file(CHMOD "${path}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
    DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
      WORLD_READ WORLD_EXECUTE)
endforeach()
