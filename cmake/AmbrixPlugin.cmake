# add_ambrix_plugin(NAME <target> DIR <plugin-folder> OUTPUT <file.fmx>
#                   [BRIDGE <target>] [FLAGS <javac flags...>])
#
# The recipe of the plug-ins the tests and benches keep as folders: the Java
# sources under DIR/src compiled against the runtime, packed with the runtime,
# DIR/resources and DIR/MANIFEST.MF into <target>_jar, and that archive packed
# with the wrapper and the bridge into OUTPUT (target <target>). FLAGS replace
# the usual javac flags; BRIDGE defaults as for add_fmx_package.
function(add_ambrix_plugin)
  cmake_parse_arguments(PARSE_ARGV 0 PLUGIN "" "NAME;DIR;OUTPUT;BRIDGE" "FLAGS")
  foreach(required NAME DIR OUTPUT)
    if(NOT PLUGIN_${required})
      message(FATAL_ERROR "add_ambrix_plugin: ${required} is required")
    endif()
  endforeach()
  get_target_property(runtime_classes ambrix_child_jar CLASSES_DIR)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${PLUGIN_DIR}/src/*.java)
  get_filename_component(jar_name ${PLUGIN_OUTPUT} NAME_WE)
  set(flags)
  if(PLUGIN_FLAGS)
    set(flags FLAGS ${PLUGIN_FLAGS})
  endif()
  ambrix_java_archive(${PLUGIN_NAME}_jar
    OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${jar_name}.jar
    SOURCES ${sources}
    CLASSPATH ${runtime_classes}
    INCLUDE_CLASSES ${runtime_classes}
    RESOURCES ${PLUGIN_DIR}/resources
    MANIFEST ${PLUGIN_DIR}/MANIFEST.MF
    ${flags}
    DEPENDS ${AMBRIX_CHILD_JAR})
  set(bridge)
  if(PLUGIN_BRIDGE)
    set(bridge BRIDGE ${PLUGIN_BRIDGE})
  endif()
  add_fmx_package(NAME ${PLUGIN_NAME} JAR ${PLUGIN_NAME}_jar ${bridge} OUTPUT ${PLUGIN_OUTPUT})
endfunction()
