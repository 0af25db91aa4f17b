# GoogleTest for the tests. The installed one is used when this build can link
# it; it cannot when it was built against the other C++ library (Debian's
# libgtest-dev is libstdc++'s, and a build with libc++ needs its own). Then
# GoogleTest is built here from its source, with this build's compiler and
# flags: Debian's googletest package installs that source in
# /usr/src/googletest. Nothing is downloaded.
#
# Without either, the tool is built alone, with one line that says so: who
# only wants the tool needs no test framework. WHICHIMAGE_TESTS is then
# turned off by a normal variable over the option, for this configuration
# only, so that configuring again once GoogleTest is installed brings the
# tests back.
set(WHICHIMAGE_GOOGLETEST_SOURCE_DIR "" CACHE PATH
  "GoogleTest source to build when the installed GoogleTest cannot be linked")

# A failed check is cached too: it is made again, for a GoogleTest installed
# since. CMAKE_DISABLE_FIND_PACKAGE_GTest reaches the check's own project, so
# that it turns the installed GoogleTest off as it does elsewhere.
if(NOT WHICHIMAGE_INSTALLED_GOOGLETEST_LINKS)
  unset(WHICHIMAGE_INSTALLED_GOOGLETEST_LINKS CACHE)
endif()
try_compile(WHICHIMAGE_INSTALLED_GOOGLETEST_LINKS
  ${CMAKE_BINARY_DIR}/googletest_check
  ${CMAKE_CURRENT_LIST_DIR}/googletest_check googletest_check
  CMAKE_FLAGS
    -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER}
    "-DCMAKE_CXX_FLAGS=${CMAKE_CXX_FLAGS}"
    "-DCMAKE_EXE_LINKER_FLAGS=${CMAKE_EXE_LINKER_FLAGS}"
    "-DCMAKE_PREFIX_PATH=${CMAKE_PREFIX_PATH}"
    "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=${CMAKE_DISABLE_FIND_PACKAGE_GTest}")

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
  message(STATUS "Tests left out: GoogleTest is not installed, or does not link with this "
    "compiler and C++ library. To build them, install it (scripts/install-deps build; "
    "on Debian apt-get install libgtest-dev googletest, on macOS brew install googletest) "
    "and configure again, or set WHICHIMAGE_GOOGLETEST_SOURCE_DIR to its source.")
  set(WHICHIMAGE_TESTS OFF)
  return()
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
