# add_fmx_test(NAME <test> PLUGIN <file.fmx or target> CASES <files...>
#              [HOME <folder>] [OPTIONS <fmhost options...>])
#
# Adds a CTest test that runs the case files against the plug-in in the host
# simulator (`fmhost test`); it fails when a case's output differs from what
# the case expects. PLUGIN may name a target made by add_fmx_package() or a
# plug-in library target; CASES are taken from the current source folder.
# The plug-in's logs go under HOME (default: <test>.home in the current binary
# folder), so that a run leaves the user's own log folder alone.

function(add_fmx_test)
  cmake_parse_arguments(PARSE_ARGV 0 FMX "" "NAME;PLUGIN;HOME" "CASES;OPTIONS")
  if(FMX_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "add_fmx_test: unknown arguments: ${FMX_UNPARSED_ARGUMENTS}")
  endif()
  foreach(required NAME PLUGIN CASES)
    if(NOT FMX_${required})
      message(FATAL_ERROR "add_fmx_test: ${required} is required")
    endif()
  endforeach()

  if(TARGET ${FMX_PLUGIN})
    get_target_property(plugin_file ${FMX_PLUGIN} FMX_FILE)
    if(NOT plugin_file)
      set(plugin_file $<TARGET_FILE:${FMX_PLUGIN}>)
    endif()
  else()
    get_filename_component(plugin_file ${FMX_PLUGIN} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_BINARY_DIR})
  endif()

  if(TARGET fmhost)
    set(fmhost_program $<TARGET_FILE:fmhost>)
  else()
    find_program(FMHOST_PROGRAM fmhost REQUIRED)
    set(fmhost_program ${FMHOST_PROGRAM})
  endif()

  set(case_files)
  foreach(cases ${FMX_CASES})
    get_filename_component(path ${cases} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND case_files ${path})
  endforeach()

  if(NOT FMX_HOME)
    set(FMX_HOME ${CMAKE_CURRENT_BINARY_DIR}/${FMX_NAME}.home)
  endif()
  file(MAKE_DIRECTORY ${FMX_HOME})

  add_test(NAME ${FMX_NAME} COMMAND ${fmhost_program} test ${FMX_OPTIONS} ${plugin_file} ${case_files})
  set_tests_properties(${FMX_NAME} PROPERTIES ENVIRONMENT "AMBRIX_HOME_DIR=${FMX_HOME}" LABELS fmx)
endfunction()
