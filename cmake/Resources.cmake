# vsl_add_resources(<target> <system name> <folder>): compiles the folder's
# *.res files into the target; the table registers itself when it loads.
#
# Each pair of system name and folder is compiled once, into an object
# library of its own, however many targets (the test programs above all)
# carry the same table.
function(vsl_add_resources target sysname dir)
  string(MD5 key "${sysname}|${dir}")
  string(SUBSTRING ${key} 0 12 key)
  set(lib vsl_resources_${key})
  if(NOT TARGET ${lib})
    file(GLOB res_files CONFIGURE_DEPENDS ${dir}/*.res)
    set(out ${CMAKE_BINARY_DIR}/resources/${lib}.cpp)
    add_custom_command(OUTPUT ${out}
      COMMAND rescomp --module ${sysname} --out ${out} ${res_files}
      DEPENDS rescomp ${res_files}
      COMMENT "Compiling resources of ${sysname}")
    add_library(${lib} OBJECT ${out})
    target_include_directories(${lib} PRIVATE ${PROJECT_SOURCE_DIR}/platform/include)
  endif()
  target_sources(${target} PRIVATE $<TARGET_OBJECTS:${lib}>)
  add_dependencies(${target} ${lib})
endfunction()
