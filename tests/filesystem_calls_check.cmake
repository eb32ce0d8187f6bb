# cmake -DSOURCE=<checkout> -P filesystem_calls_check.cmake: fails when code above src/platform
# asks std::filesystem about links, removes a tree or renames with it, or shows an error's
# message(). On Windows this toolchain's std::filesystem takes lstat for stat: symlink_status
# and is_symlink never answer "link", canonical does not resolve junctions, remove_all and
# recursive_directory_iterator enter junctions (remove_all deleting what the junction leads
# to); its rename turns every failure but "access denied" into EIO; and message() is ANSI text
# in the user's language. platform/files.h has the calls that know reparse points (entry_kind,
# real_path, remove_tree, rename_replacing, rename_no_replace), lib/common/tree_walk.h walks a
# tree, io_error_text reads an error. The build-time embedder (src/context/embed) runs on the
# build machine only.
cmake_minimum_required(VERSION 3.20)
set(_forbidden "symlink_status|is_symlink|read_symlink|file_type::symlink|remove_all|canonical|recursive_directory_iterator|fs::rename\\(|filesystem::rename\\(|\\.message\\(\\)")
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
  message(FATAL_ERROR "std::filesystem link queries, renames or message() above src/platform (use platform/files.h, io_error_text):\n  ${text}")
endif()
list(LENGTH _sources count)
message(STATUS "${count} source files, no std::filesystem link queries, renames or message() above src/platform")
