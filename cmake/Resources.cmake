# vsl_add_resources(<target> <system name> <folder>): compiles the folder's
# *.res files into the target; the table registers itself when it loads.
function(vsl_add_resources target sysname dir)
  file(GLOB res_files CONFIGURE_DEPENDS ${dir}/*.res)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.cpp)
  add_custom_command(OUTPUT ${out}
    COMMAND rescomp --module ${sysname} --out ${out} ${res_files}
    DEPENDS rescomp ${res_files}
    COMMENT "Compiling resources of ${sysname}")
  target_sources(${target} PRIVATE ${out})
endfunction()
