# GoogleTest for the tests. The installed one is used when this build can link
# it; it cannot when it was built against the other C++ library (Debian's
# libgtest-dev is libstdc++'s, and a build with libc++ needs its own). Then
# GoogleTest is built here from its source, with this build's compiler and
# flags: Debian's googletest package installs that source in
# /usr/src/googletest. Nothing is downloaded.
set(WHICHIMAGE_GOOGLETEST_SOURCE_DIR "" CACHE PATH
  "GoogleTest source to build when the installed GoogleTest cannot be linked")

try_compile(WHICHIMAGE_INSTALLED_GOOGLETEST_LINKS
  ${CMAKE_BINARY_DIR}/googletest_check
  ${CMAKE_CURRENT_LIST_DIR}/googletest_check googletest_check
  CMAKE_FLAGS
    -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER}
    "-DCMAKE_CXX_FLAGS=${CMAKE_CXX_FLAGS}"
    "-DCMAKE_EXE_LINKER_FLAGS=${CMAKE_EXE_LINKER_FLAGS}"
    "-DCMAKE_PREFIX_PATH=${CMAKE_PREFIX_PATH}")

if(WHICHIMAGE_INSTALLED_GOOGLETEST_LINKS)
  find_package(GTest REQUIRED)
  return()
endif()

if(NOT WHICHIMAGE_GOOGLETEST_SOURCE_DIR)
  find_path(WHICHIMAGE_GOOGLETEST_FOUND_SOURCE googletest/CMakeLists.txt
    PATHS /usr/src/googletest /usr/local/src/googletest NO_DEFAULT_PATH)
  set(WHICHIMAGE_GOOGLETEST_SOURCE_DIR ${WHICHIMAGE_GOOGLETEST_FOUND_SOURCE})
endif()
if(NOT EXISTS "${WHICHIMAGE_GOOGLETEST_SOURCE_DIR}/googletest/CMakeLists.txt")
  message(FATAL_ERROR "No GoogleTest links with this compiler and C++ library, and no "
    "GoogleTest source was found to build one: install Debian's googletest package, "
    "or set WHICHIMAGE_GOOGLETEST_SOURCE_DIR to a GoogleTest source tree.")
endif()
message(STATUS "Building GoogleTest from ${WHICHIMAGE_GOOGLETEST_SOURCE_DIR}")
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${WHICHIMAGE_GOOGLETEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest
  EXCLUDE_FROM_ALL)
target_link_libraries(gtest PRIVATE whichimage_sanitizer_flags)
target_link_libraries(gtest_main PRIVATE whichimage_sanitizer_flags)
# Recent GoogleTest sources name their targets GTest::gtest themselves.
if(NOT TARGET GTest::gtest)
  add_library(GTest::gtest ALIAS gtest)
  add_library(GTest::gtest_main ALIAS gtest_main)
endif()
