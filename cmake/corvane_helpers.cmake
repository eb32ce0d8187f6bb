# Sources are gathered per folder so that a new file joins the build without editing CMake.
function(corvane_glob out)
  set(files)
  foreach(dir IN LISTS ARGN)
    file(GLOB found CONFIGURE_DEPENDS "${dir}/*.cpp")
    list(APPEND files ${found})
  endforeach()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# corvane_embed_text(<target> <file> <namespace> <function>): adds to <target> a generated
# source whose `std::string_view <namespace>::<function>()` answers the file's bytes, rebuilt
# whenever the file changes (for the fixed script texts the program carries).
function(corvane_embed_text target input ns fn)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/embedded/${fn}.cpp)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${out} -DNAMESPACE=${ns} -DFUNCTION=${fn}
            -P ${PROJECT_SOURCE_DIR}/cmake/embed_text.cmake
    DEPENDS ${input} ${PROJECT_SOURCE_DIR}/cmake/embed_text.cmake
    COMMENT "Embedding ${input}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()
