# add_fmx_package(NAME <target> (JAR <jar-path-or-target> | CLASSES <dir-or-target>)
#                 OUTPUT <file.fmx>
#                 [MANIFEST <file>] [PLUGIN_NAME <text>] [OPTIONS <options>] [HELP_TEXT <text>]
#                 [RUNTIME <jar-path-or-target>] [BRIDGE <target-or-path>] [WRAPPER <target-or-path>])
#
# Packs a plug-in into a plug-in file as part of the build: the wrapper, the
# split marker, the bridge and the plug-in's archive end to end, written by
# the fmxpack tool. NAME becomes a target that is built by default. A relative
# OUTPUT is taken in the current binary folder.
#
# The plug-in is a JAR (complete, or without the runtime, which fmxpack then
# merges in) or a folder of compiled classes and resources. JAR may name a
# target made by add_jar() or ambrix_java_archive(); CLASSES may name a target
# whose CLASSES_DIR property names its folder (ambrix_java_archive() sets it);
# give a target rather than a bare folder so that the package follows changes.
# MANIFEST, PLUGIN_NAME, OPTIONS and HELP_TEXT set the manifest attributes over
# the input's own ("plugin-name", "plugin-options", "plugin-help"). RUNTIME
# defaults to this build's runtime JAR.
#
# BRIDGE and WRAPPER may name library targets; a library whose FMX_PACKED_FILE
# property names a file (the bridge: a copy without debugging sections) is
# packed as that file. WRAPPER defaults to the wrapper of this build, BRIDGE to
# the target named by FMX_BRIDGE_TARGET.

set(FMX_BRIDGE_TARGET "Tobrin3" CACHE STRING
    "Target of the bridge shared object that plug-in files carry by default")

# Sets out_file to the file a target or path stands for and out_depends to
# what the packing step must wait for.
# With as_classes true, a target stands for its CLASSES_DIR.
function(_fmx_package_input value as_classes out_file out_depends)
  if(TARGET ${value})
    get_target_property(jar_file ${value} JAR_FILE)
    get_target_property(classes_dir ${value} CLASSES_DIR)
    get_target_property(packed_file ${value} FMX_PACKED_FILE)
    if(as_classes AND classes_dir)
      set(${out_file} ${classes_dir} PARENT_SCOPE)
      set(${out_depends} ${value} PARENT_SCOPE)
    elseif(jar_file)
      set(${out_file} ${jar_file} PARENT_SCOPE)
      set(${out_depends} ${value} ${jar_file} PARENT_SCOPE)
    elseif(packed_file)
      # A library that names the copy of itself meant for packing.
      set(${out_file} ${packed_file} PARENT_SCOPE)
      set(${out_depends} ${value} PARENT_SCOPE)
    else()
      set(${out_file} $<TARGET_FILE:${value}> PARENT_SCOPE)
      set(${out_depends} ${value} PARENT_SCOPE)
    endif()
  else()
    get_filename_component(path ${value} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    set(${out_file} ${path} PARENT_SCOPE)
    set(${out_depends} ${path} PARENT_SCOPE)
  endif()
endfunction()

function(add_fmx_package)
  cmake_parse_arguments(PARSE_ARGV 0 FMX ""
    "NAME;JAR;CLASSES;OUTPUT;MANIFEST;PLUGIN_NAME;OPTIONS;HELP_TEXT;RUNTIME;BRIDGE;WRAPPER" "")
  if(FMX_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "add_fmx_package: unknown arguments: ${FMX_UNPARSED_ARGUMENTS}")
  endif()
  foreach(required NAME OUTPUT)
    if(NOT FMX_${required})
      message(FATAL_ERROR "add_fmx_package: ${required} is required")
    endif()
  endforeach()
  if((FMX_JAR AND FMX_CLASSES) OR NOT (FMX_JAR OR FMX_CLASSES))
    message(FATAL_ERROR "add_fmx_package(${FMX_NAME}): give either JAR or CLASSES")
  endif()
  if(NOT FMX_WRAPPER)
    set(FMX_WRAPPER WrapperPlugin)
  endif()
  if(NOT FMX_BRIDGE)
    if(NOT (FMX_BRIDGE_TARGET AND TARGET ${FMX_BRIDGE_TARGET}))
      message(FATAL_ERROR "add_fmx_package(${FMX_NAME}): no BRIDGE given and this build has no "
                          "bridge target '${FMX_BRIDGE_TARGET}' (yet)")
    endif()
    set(FMX_BRIDGE ${FMX_BRIDGE_TARGET})
  endif()

  if(FMX_JAR)
    _fmx_package_input(${FMX_JAR} OFF input_file input_depends)
    set(input_option --jar ${input_file})
  else()
    _fmx_package_input(${FMX_CLASSES} ON input_file input_depends)
    set(input_option --classes ${input_file})
  endif()
  _fmx_package_input(${FMX_WRAPPER} OFF wrapper_file wrapper_depends)
  _fmx_package_input(${FMX_BRIDGE} OFF bridge_file bridge_depends)
  get_filename_component(output ${FMX_OUTPUT} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_BINARY_DIR})

  set(manifest_options)
  set(manifest_depends)
  if(FMX_MANIFEST)
    get_filename_component(manifest_file ${FMX_MANIFEST} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND manifest_options --manifest ${manifest_file})
    list(APPEND manifest_depends ${manifest_file})
  endif()
  foreach(attribute PLUGIN_NAME:--name OPTIONS:--options HELP_TEXT:--help-text)
    string(REPLACE ":" ";" pair ${attribute})
    list(GET pair 0 key)
    list(GET pair 1 flag)
    if(DEFINED FMX_${key})
      list(APPEND manifest_options ${flag} "${FMX_${key}}")
    endif()
  endforeach()
  # The runtime fmxpack merges into a plug-in that lacks it.
  set(runtime_option)
  set(runtime_depends)
  if(FMX_RUNTIME)
    _fmx_package_input(${FMX_RUNTIME} OFF runtime_file runtime_depends)
    set(runtime_option --runtime ${runtime_file})
  elseif(TARGET ambrix_child_jar)
    set(runtime_depends ambrix_child_jar)
  endif()

  add_custom_command(
    OUTPUT ${output}
    COMMAND fmxpack ${input_option} -o ${output} ${manifest_options} ${runtime_option}
            --wrapper ${wrapper_file} --bridge ${bridge_file}
    DEPENDS fmxpack ${input_depends} ${manifest_depends} ${runtime_depends} ${wrapper_depends} ${bridge_depends}
    COMMENT "Packing ${FMX_OUTPUT}"
    VERBATIM)
  add_custom_target(${FMX_NAME} ALL DEPENDS ${output})
  # For add_fmx_test(PLUGIN <target>).
  set_target_properties(${FMX_NAME} PROPERTIES FMX_FILE ${output})
endfunction()
