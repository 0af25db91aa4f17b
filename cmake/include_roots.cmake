# Each library of the tool sees its own directories of src/ and those of the
# libraries it links, never the whole of src/: an include that reaches into a
# part it may not use fails to compile instead of passing review unnoticed.
# A library's include root is a folder in the build tree holding a link to
# each of its directories, so that includes keep their "plist/plist_value.h"
# form. Links to directories work wherever the tool builds (Linux, macOS).
function(whichimage_include_root target)
  set(root ${PROJECT_BINARY_DIR}/include_roots/${target})
  file(MAKE_DIRECTORY ${root})
  foreach(dir IN LISTS ARGN)
    if(NOT IS_SYMLINK ${root}/${dir})
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${dir} ${root}/${dir} SYMBOLIC)
    endif()
  endforeach()
  target_include_directories(${target} PUBLIC ${root})
endfunction()
