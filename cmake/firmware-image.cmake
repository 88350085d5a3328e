# nivara_image(<name> LINKER_SCRIPT <ld> SOURCES <src>... [LIBS <lib>...] [OUTPUT_DIR <dir>])
# Links an ARM executable <name>.elf with a map file, then writes <name>.hex, <name>.bin and a size
# report next to it.
function(nivara_image name)
  cmake_parse_arguments(IMG "" "LINKER_SCRIPT;OUTPUT_DIR" "SOURCES;LIBS;INCLUDES;DEFINES" ${ARGN})
  if(NOT IMG_OUTPUT_DIR)
    set(IMG_OUTPUT_DIR ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  add_executable(${name} ${IMG_SOURCES})
  set_target_properties(${name} PROPERTIES SUFFIX ".elf" RUNTIME_OUTPUT_DIRECTORY ${IMG_OUTPUT_DIR})
  target_compile_options(${name} PRIVATE -Wall -Wextra -Werror)
  target_compile_features(${name} PRIVATE cxx_std_20)
  if(IMG_INCLUDES)
    target_include_directories(${name} PRIVATE ${IMG_INCLUDES})
  endif()
  if(IMG_DEFINES)
    target_compile_definitions(${name} PRIVATE ${IMG_DEFINES})
  endif()
  if(IMG_LIBS)
    target_link_libraries(${name} PRIVATE ${IMG_LIBS})
  endif()
  target_link_options(${name} PRIVATE -T${IMG_LINKER_SCRIPT} -Wl,-Map=${IMG_OUTPUT_DIR}/${name}.map
                      -Wl,--print-memory-usage)
  set_target_properties(${name} PROPERTIES LINK_DEPENDS ${IMG_LINKER_SCRIPT})
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} -O ihex $<TARGET_FILE:${name}> ${IMG_OUTPUT_DIR}/${name}.hex
    COMMAND ${CMAKE_OBJCOPY} -O binary $<TARGET_FILE:${name}> ${IMG_OUTPUT_DIR}/${name}.bin
    COMMAND ${CMAKE_SIZE} --format=berkeley $<TARGET_FILE:${name}> > ${IMG_OUTPUT_DIR}/${name}.size
    VERBATIM)
endfunction()

# nivara_bare_asm_images(<linker-script> <output-dir> <source>...)
# One image per assembly file (named after it), with no start files or C library: the file has its
# own vector table and Reset_Handler.
function(nivara_bare_asm_images linker_script output_dir)
  foreach(source ${ARGN})
    get_filename_component(name ${source} NAME_WE)
    nivara_image(${name} LINKER_SCRIPT ${linker_script} SOURCES ${source} OUTPUT_DIR ${output_dir})
    # Linked by the C driver: the ASM flags (-x assembler-with-cpp) must not reach the link line.
    set_target_properties(${name} PROPERTIES LINKER_LANGUAGE C)
    target_link_options(${name} PRIVATE -nostartfiles -nostdlib -Wl,--entry=Reset_Handler)
  endforeach()
endfunction()
