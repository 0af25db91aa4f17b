# Each library of the tool sees its own directories of src/ and those of the
# libraries it links, never the whole of src/: an include that reaches into a
# part it may not use fails to compile instead of passing review unnoticed.
# A library's include root is a folder in the build tree holding a link to
# each of its directories, so that includes keep their "plist/plist_value.h"
# form. Links to directories work wherever the tool builds (Linux, macOS).
function(whichimage_include_root target)
  set(root ${PROJECT_BINARY_DIR}/include_roots/${target})
  file(MAKE_DIRECTORY ${root})
  # A directory dropped from the list must go from a build tree configured
  # before, or the include it stood for would still compile there.
  set(dirs ${ARGN})
  file(GLOB present RELATIVE ${root} ${root}/*)
  foreach(entry IN LISTS present)
    if(NOT entry IN_LIST dirs)
      file(REMOVE ${root}/${entry})
    endif()
  endforeach()
  foreach(dir IN LISTS ARGN)
    if(NOT IS_SYMLINK ${root}/${dir})
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${dir} ${root}/${dir} SYMBOLIC)
    endif()
  endforeach()
  target_include_directories(${target} PUBLIC ${root})
endfunction()
