# The shipped form of the Windows programs: what the installer and the portable ZIP carry.
#
# The Windows build is a quick -O0 build of the suites, but the programs users run and the
# libraries they are made of (corvane_core, the window pieces, the embedded front end) are
# compiled with CORVANE_SHIPPED_FLAGS; the suites link those same libraries, so what the suites
# test is what ships. Each shipped program is stripped after linking, its debug information
# kept beside it as <program>.debug (objcopy --only-keep-debug, found again through the
# program's .gnu_debuglink) and never shipped.
set(CORVANE_SHIPPED_FLAGS "-O2;-g1" CACHE STRING
  "Compile flags of the shipped Windows programs and the libraries they are made of")
find_program(CORVANE_OBJCOPY NAMES ${CORVANE_MINGW_TRIPLE}-objcopy objcopy)

# corvane_shipped_library(<target>...): compiled as the shipped programs are.
function(corvane_shipped_library)
  foreach(target IN LISTS ARGN)
    if(TARGET ${target})
      target_compile_options(${target} PRIVATE ${CORVANE_SHIPPED_FLAGS})
    endif()
  endforeach()
endfunction()

# corvane_shipped_program(<target>): compiled as shipped, stripped after linking, its debug
# information in <file>.debug beside it.
function(corvane_shipped_program target)
  corvane_shipped_library(${target})
  if(NOT CORVANE_OBJCOPY)
    message(WARNING "objcopy not found: ${target} is not stripped")
    return()
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CORVANE_OBJCOPY} --only-keep-debug $<TARGET_FILE_NAME:${target}> $<TARGET_FILE_NAME:${target}>.debug
    COMMAND ${CORVANE_OBJCOPY} --strip-all --add-gnu-debuglink=$<TARGET_FILE_NAME:${target}>.debug
            $<TARGET_FILE_NAME:${target}>
    WORKING_DIRECTORY $<TARGET_FILE_DIR:${target}>
    COMMENT "Stripping ${target}; its debug information kept in $<TARGET_FILE_NAME:${target}>.debug"
    VERBATIM)
endfunction()
