# `cmake --install --strip` runs CMAKE_STRIP on each installed program, and
# CMake goes on when it fails. The strip that CMake picks need not understand
# what the toolchain links: beside clang it picks llvm-strip, and llvm-strip
# 14 rejects a static glibc executable linked by GNU ld (".rela.plt is not a
# symbol table"), so the program would be installed with its debugging
# information. So the strip is tried on a program linked as the tool is, and
# replaced by one that works; and the install checks the strip's status
# itself.

# Links a small program the way the tool is linked (STATIC or not) and keeps
# CMAKE_STRIP when it strips that program, or else the first strip in PATH
# that does.
function(whichimage_pick_strip static)
  set(probe_key "${CMAKE_STRIP}|${static}|${CMAKE_CXX_COMPILER}|${CMAKE_CXX_FLAGS}")
  if(DEFINED CACHE{WHICHIMAGE_STRIP_PROBED} AND WHICHIMAGE_STRIP_PROBED STREQUAL probe_key)
    return()
  endif()

  set(dir ${PROJECT_BINARY_DIR}/CMakeFiles/strip_probe)
  file(MAKE_DIRECTORY ${dir})
  # memcpy and strlen come through the C library's indirect functions, which
  # is what gives a static executable the relocations that trip llvm-strip.
  file(WRITE ${dir}/probe.cpp
    "#include <cstring>\n"
    "int main(int argc, char** argv) {\n"
    "  char copy[64] = {};\n"
    "  std::memcpy(copy, argv[0], std::strlen(argv[0]) % sizeof copy);\n"
    "  return argc > 1 ? copy[0] : 0;\n"
    "}\n")
  set(link_options "")
  if(static)
    set(link_options -static)
  endif()
  try_compile(linked ${dir}/build ${dir}/probe.cpp
    LINK_OPTIONS ${link_options}
    COPY_FILE ${dir}/probe
    OUTPUT_VARIABLE link_output)
  if(NOT linked)
    # Nothing to try it on; the install's own check still catches a failure.
    set(WHICHIMAGE_STRIP_PROBED "${probe_key}" CACHE INTERNAL "")
    return()
  endif()

  set(candidates "")
  if(CMAKE_STRIP)
    list(APPEND candidates ${CMAKE_STRIP})
  endif()
  foreach(name strip gstrip llvm-strip)
    find_program(whichimage_strip_candidate ${name})
    if(whichimage_strip_candidate)
      list(APPEND candidates ${whichimage_strip_candidate})
    endif()
    unset(whichimage_strip_candidate CACHE)
  endforeach()
  list(REMOVE_DUPLICATES candidates)

  set(working "")
  foreach(candidate IN LISTS candidates)
    execute_process(COMMAND ${candidate} -o ${dir}/probe.stripped ${dir}/probe
      RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE errors)
    if(status EQUAL 0)
      set(working ${candidate})
      break()
    endif()
    string(STRIP "${errors}" errors)
    message(STATUS "${candidate} cannot strip what this toolchain links: ${errors}")
  endforeach()

  if(working AND NOT working STREQUAL CMAKE_STRIP)
    message(STATUS "Stripping installed programs with ${working}")
    set(CMAKE_STRIP ${working} CACHE FILEPATH "Strip program for installed programs" FORCE)
  elseif(NOT working)
    message(WARNING "No strip program here strips what this toolchain links: "
      "`cmake --install --strip` will fail")
  endif()
  set(WHICHIMAGE_STRIP_PROBED "${CMAKE_STRIP}|${static}|${CMAKE_CXX_COMPILER}|${CMAKE_CXX_FLAGS}"
    CACHE INTERNAL "")
endfunction()

# After install(TARGETS TARGET): a stripping install fails, and says why, when
# the strip does, instead of installing the program unstripped.
function(whichimage_check_installed_strip target)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_BINDIR}")
    set(installed "\$ENV{DESTDIR}${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:${target}>")
  else()
    set(installed
      "\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:${target}>")
  endif()
  # The arguments CMake itself gives Apple's strip for an executable.
  set(arguments "")
  if(APPLE)
    set(arguments "-u -r")
  endif()
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      if(\"${CMAKE_STRIP}\" STREQUAL \"\")
        message(FATAL_ERROR \"no strip program was found when the build was configured: \"
          \"${target} cannot be installed stripped\")
      endif()
      execute_process(COMMAND \"${CMAKE_STRIP}\" ${arguments} \"${installed}\"
        RESULT_VARIABLE whichimage_strip_status ERROR_VARIABLE whichimage_strip_errors)
      if(NOT whichimage_strip_status EQUAL 0)
        message(FATAL_ERROR \"${CMAKE_STRIP} could not strip ${installed}: \${whichimage_strip_errors}\")
      endif()
    endif()")
endfunction()
