# The Windows installer (installer/corvane.nsi, built with makensis on the build machine) and
# the portable ZIP of the same files. Included by the Windows build.
#
# corvane_windows_installer(<target> VERSION <v> OUTPUT <setup.exe> [ZIP <zip>] [ALL]
#                           FILES <path>... NAMES <name>... [DEPENDS <target>...])
#   Ships FILES (paths, generator expressions allowed) under NAMES in the install folder.
#   `corvane.exe` among the names is the window program the shortcuts start; without it they
#   start the first name.
# The product's installer, target `corvane_installer` (part of the build when makensis is
# there), ships the program this build made: corvane.exe (the shipped form, stripped) with
# WebView2Loader.dll beside it. The test tool corvane-invoke.exe is never shipped.
find_program(CORVANE_MAKENSIS makensis)
set(CORVANE_INSTALLER_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/../installer/corvane.nsi)
cmake_path(NORMAL_PATH CORVANE_INSTALLER_SCRIPT)
# The icon group the build draws (cmake/corvane_windows_desktop.cmake).
set(CORVANE_INSTALLER_ICON ${PROJECT_BINARY_DIR}/windows_resources/corvane.ico)
# Signs a program in place when a certificate is configured, else changes nothing
# (scripts/sign.sh; scripts/release.sh configures it).
set(CORVANE_SIGN_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/../scripts/sign.sh)
cmake_path(NORMAL_PATH CORVANE_SIGN_SCRIPT)

function(corvane_windows_installer target)
  cmake_parse_arguments(A "ALL" "VERSION;OUTPUT;ZIP" "FILES;NAMES;DEPENDS" ${ARGN})
  list(LENGTH A_FILES n_files)
  list(LENGTH A_NAMES n_names)
  if(NOT n_files EQUAL n_names OR n_files EQUAL 0)
    message(FATAL_ERROR "corvane_windows_installer(${target}): FILES and NAMES must pair up")
  endif()
  set(work ${CMAKE_CURRENT_BINARY_DIR}/${target})
  set(stage ${work}/payload)

  list(FIND A_NAMES corvane.exe window)
  if(window GREATER -1)
    set(main corvane.exe)
  else()
    list(GET A_NAMES 0 main)
  endif()
  set(nsh "!define CORVANE_MAIN_PROGRAM \"${main}\"\n")
  if(window GREATER -1)
    string(APPEND nsh "!define CORVANE_HAS_WINDOW\n")
  endif()
  set(copy_commands)
  set(files_lines)
  set(wait_lines)
  set(unwait_lines)
  set(delete_lines)
  math(EXPR last "${n_files} - 1")
  foreach(i RANGE ${last})
    list(GET A_FILES ${i} from)
    list(GET A_NAMES ${i} name)
    list(APPEND copy_commands COMMAND ${CMAKE_COMMAND} -E copy ${from} ${stage}/${name})
    if(name MATCHES "\\.exe$")
      list(APPEND copy_commands COMMAND ${CORVANE_SIGN_SCRIPT} ${stage}/${name})
    endif()
    string(APPEND files_lines "  File \"/oname=${name}\" \"${stage}/${name}\"\n")
    string(APPEND wait_lines "  !insertmacro CorvaneWaitFile \"${name}\"\n")
    string(APPEND unwait_lines "  !insertmacro CorvaneUnWaitFile \"${name}\"\n")
    string(APPEND delete_lines "  Delete \"$INSTDIR\\${name}\"\n")
  endforeach()
  string(APPEND nsh "!macro CorvanePayloadFiles\n${files_lines}!macroend\n"
                    "!macro CorvanePayloadWait\n${wait_lines}!macroend\n"
                    "!macro CorvaneUnPayloadWait\n${unwait_lines}!macroend\n"
                    "!macro CorvanePayloadDelete\n${delete_lines}!macroend\n")
  file(GENERATE OUTPUT ${work}/payload.nsh CONTENT "${nsh}")

  get_filename_component(out_dir ${A_OUTPUT} DIRECTORY)
  set(outputs ${A_OUTPUT})
  set(zip_commands)
  if(A_ZIP)
    list(APPEND outputs ${A_ZIP})
    # The portable copy: the same files, the icon among them.
    list(APPEND zip_commands
      COMMAND ${CMAKE_COMMAND} -E rm -f ${A_ZIP}
      COMMAND ${CMAKE_COMMAND} -E chdir ${stage} ${CMAKE_COMMAND} -E tar cf ${A_ZIP} --format=zip -- ${A_NAMES} corvane.ico)
  endif()
  add_custom_command(OUTPUT ${outputs}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${stage} ${out_dir}
    ${copy_commands}
    COMMAND ${CMAKE_COMMAND} -E copy ${CORVANE_INSTALLER_ICON} ${stage}/corvane.ico
    COMMAND ${CORVANE_MAKENSIS} -V2 -INPUTCHARSET UTF8
            -DCORVANE_VERSION=${A_VERSION} -DCORVANE_PAYLOAD_NSH=${work}/payload.nsh
            -DCORVANE_ICON=${stage}/corvane.ico -DCORVANE_OUTFILE=${A_OUTPUT}
            -DCORVANE_SIGN_SCRIPT=${CORVANE_SIGN_SCRIPT}
            ${CORVANE_INSTALLER_SCRIPT}
    ${zip_commands}
    DEPENDS ${A_FILES} ${A_DEPENDS} ${CORVANE_INSTALLER_SCRIPT} ${work}/payload.nsh ${CORVANE_INSTALLER_ICON}
            ${CORVANE_SIGN_SCRIPT}
    COMMENT "Building the installer ${A_OUTPUT}"
    VERBATIM)
  if(A_ALL)
    add_custom_target(${target} ALL DEPENDS ${outputs})
  else()
    add_custom_target(${target} DEPENDS ${outputs})
  endif()
  add_dependencies(${target} corvane_windows_resources)
  if(A_DEPENDS)
    add_dependencies(${target} ${A_DEPENDS})
  endif()
endfunction()

# The programs are known once the whole build is read (the window program and corvane-invoke
# are defined in other folders), so the product's installer is defined at the end.
set(CORVANE_INSTALLER_OUTPUT ${PROJECT_BINARY_DIR}/installer/Corvane-Setup-${PROJECT_VERSION}.exe)
set(CORVANE_PORTABLE_ZIP ${PROJECT_BINARY_DIR}/installer/Corvane-${PROJECT_VERSION}-portable.zip)

function(corvane_product_installer)
  if(NOT CORVANE_MAKENSIS)
    message(STATUS "makensis not found: the Windows installer is not built (scripts/setup.sh installs nsis)")
    return()
  endif()
  set(files)
  set(names)
  set(targets)
  if(TARGET corvane)
    list(APPEND files $<TARGET_FILE:corvane>)
    list(APPEND names corvane.exe)
    list(APPEND targets corvane)
    if(CORVANE_WEBVIEW2_LOADER AND EXISTS ${CORVANE_WEBVIEW2_LOADER})
      list(APPEND files ${CORVANE_WEBVIEW2_LOADER})
      list(APPEND names WebView2Loader.dll)
    endif()
  endif()
  if(NOT files)
    return()
  endif()
  corvane_windows_installer(corvane_installer ALL VERSION ${PROJECT_VERSION}
    OUTPUT ${CORVANE_INSTALLER_OUTPUT} ZIP ${CORVANE_PORTABLE_ZIP}
    FILES ${files} NAMES ${names} DEPENDS ${targets})
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL corvane_product_installer)
