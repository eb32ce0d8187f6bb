# cmake -DSOURCE=<checkout> -P link_queries_check.cmake: fails when code above src/platform asks
# the standard library about links or removes a tree with it. On Windows this toolchain's
# std::filesystem takes lstat for stat: symlink_status and is_symlink never answer "link",
# canonical does not resolve junctions, remove_all and recursive_directory_iterator enter
# junctions (remove_all deleting what the junction leads to). platform/files.h has the calls
# that know reparse points: entry_kind, real_path, remove_tree; lib/common/tree_walk.h walks.
# The build-time embedder (src/context/embed) runs on the build machine only.
cmake_minimum_required(VERSION 3.20)
set(_forbidden "symlink_status|is_symlink|read_symlink|file_type::symlink|remove_all|canonical|recursive_directory_iterator")
file(GLOB_RECURSE _sources "${SOURCE}/src/*.cpp" "${SOURCE}/src/*.h")
set(_found)
foreach(file IN LISTS _sources)
  file(RELATIVE_PATH rel "${SOURCE}" "${file}")
  if(rel MATCHES "^src/platform/" OR rel MATCHES "^src/context/embed/")
    continue()
  endif()
  file(STRINGS "${file}" lines REGEX "${_forbidden}")
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    list(APPEND _found "${rel}: ${line}")
  endforeach()
endforeach()
if(_found)
  list(JOIN _found "\n  " text)
  message(FATAL_ERROR "std::filesystem link queries above src/platform (use platform/files.h):\n  ${text}")
endif()
list(LENGTH _sources count)
message(STATUS "${count} source files, no std::filesystem link queries above src/platform")
