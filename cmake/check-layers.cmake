# Fails when a file includes a header owned by a layer its own layer does not link. DATA names the
# file nivara_check_layers() wrote: per layer its files, the include spellings it owns and the
# layers it reaches. Run as `cmake -DDATA=<file> -P check-layers.cmake`.
cmake_minimum_required(VERSION 3.25)
include(${DATA})

foreach(layer IN LISTS LAYERS)
  foreach(key IN LISTS "LAYER_KEYS_${layer}")
    set("owner_${key}" ${layer})
  endforeach()
endforeach()

set(errors 0)
foreach(layer IN LISTS LAYERS)
  set(reach "${LAYER_REACH_${layer}}")
  foreach(file IN LISTS "LAYER_FILES_${layer}")
    file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" header "${line}")
      if(NOT DEFINED "owner_${header}")
        continue()  # a system header, or a layer's private header by a relative path
      endif()
      set(owner "${owner_${header}}")
      if(NOT owner IN_LIST reach)
        message("${file}: includes \"${header}\" of ${owner}, but ${layer} does not link ${owner} "
                "(layers run one way; see README, \"Where things live\")")
        math(EXPR errors "${errors} + 1")
      endif()
    endforeach()
  endforeach()
endforeach()
if(errors GREATER 0)
  message(FATAL_ERROR "${errors} include(s) cross a layer the wrong way")
endif()
