# Layers the build enforces. Each layer target declares the files it owns and the include spellings
# they are reached by (nivara_layer_files); nivara_check_layers() follows the targets' link lines to
# find which layers each one may include from, and adds a build step (and a CTest test on the host)
# that fails on an include of a header owned by a layer the includer does not link.
include_guard(GLOBAL)

# nivara_layer_files(<target> NAME <layer> ROOT <dir> FILES <file>...): `target` is the layer
# <layer>; FILES belong to it and are included as their path relative to ROOT. May be called again
# to add files under another root (a configuration header the layer reads).
function(nivara_layer_files target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "NAME;ROOT" "FILES")
  set_property(TARGET ${target} PROPERTY NIVARA_LAYER_NAME ${arg_NAME})
  foreach(file IN LISTS arg_FILES)
    file(RELATIVE_PATH key ${arg_ROOT} ${file})
    set_property(TARGET ${target} APPEND PROPERTY NIVARA_LAYER_FILES ${file})
    set_property(TARGET ${target} APPEND PROPERTY NIVARA_LAYER_KEYS ${key})
  endforeach()
endfunction()

# nivara_layer_folder(<target> <dir> <layer>): every file in `dir`, included as `layer`/<name>
# from the source root (the simulator's spelling, "sim/cpu/cpu.hpp").
function(nivara_layer_folder target dir layer)
  file(GLOB files CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.hpp ${dir}/*.inc)
  nivara_layer_files(${target} NAME ${layer} ROOT ${CMAKE_SOURCE_DIR} FILES ${files})
endfunction()

# The layers `target` reaches through its link lines, itself included.
function(nivara_layer_reach target out)
  set(seen)
  set(reach)
  set(todo ${target})
  while(todo)
    list(POP_FRONT todo t)
    if(t IN_LIST seen OR NOT TARGET ${t})
      continue()
    endif()
    list(APPEND seen ${t})
    get_target_property(name ${t} NIVARA_LAYER_NAME)
    if(name)
      list(APPEND reach ${name})
    endif()
    get_target_property(libs ${t} INTERFACE_LINK_LIBRARIES)
    if(libs)
      list(APPEND todo ${libs})
    endif()
    get_target_property(type ${t} TYPE)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(libs ${t} LINK_LIBRARIES)
      if(libs)
        list(APPEND todo ${libs})
      endif()
    endif()
  endwhile()
  set(${out} ${reach} PARENT_SCOPE)
endfunction()

# nivara_check_layers(<name> TARGETS <target>...): the check over these layers, as target <name>
# (part of `all`) and, where the tree enables testing, as the CTest test <name>.
function(nivara_check_layers name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "TARGETS")
  set(data ${CMAKE_CURRENT_BINARY_DIR}/${name}.cmake)
  set(text "# Written by cmake/layers.cmake from the link lines; read by cmake/check-layers.cmake.\n")
  set(layers)
  set(all_files)
  foreach(t IN LISTS arg_TARGETS)
    get_target_property(layer ${t} NIVARA_LAYER_NAME)
    get_target_property(files ${t} NIVARA_LAYER_FILES)
    get_target_property(keys ${t} NIVARA_LAYER_KEYS)
    if(NOT layer OR NOT files)
      message(FATAL_ERROR "nivara_check_layers: ${t} declares no layer files")
    endif()
    nivara_layer_reach(${t} reach)
    list(APPEND layers ${layer})
    list(APPEND all_files ${files})
    string(APPEND text "set(\"LAYER_FILES_${layer}\" \"${files}\")\n"
                       "set(\"LAYER_KEYS_${layer}\" \"${keys}\")\n"
                       "set(\"LAYER_REACH_${layer}\" \"${reach}\")\n")
  endforeach()
  string(APPEND text "set(LAYERS \"${layers}\")\n")
  file(GENERATE OUTPUT ${data} CONTENT "${text}")
  set(script ${CMAKE_SOURCE_DIR}/cmake/check-layers.cmake)
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${name}.ok)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DDATA=${data} -P ${script}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${script} ${data} ${all_files}
    COMMENT "Checking the includes of ${name}" VERBATIM)
  add_custom_target(${name} ALL DEPENDS ${stamp})
  add_test(NAME ${name} COMMAND ${CMAKE_COMMAND} -DDATA=${data} -P ${script})
endfunction()
