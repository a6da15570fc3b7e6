# vsl_add_module(<target> SYSNAME <name> SOURCES <files...> [RESOURCES <folder>]
#                [EXPORTS <functions...>])
#
# Builds a test module: a MODULE library named as the loader maps the system
# name ("MOD_X.DLL" -> "mod_x.so"), linked to the framework, with the
# framework's strings and the folder's resources compiled in. Only the entry
# functions (and the module's own EXPORTS) are exported; everything else
# stays inside the module.
function(vsl_add_module target)
  cmake_parse_arguments(MOD "" "SYSNAME;RESOURCES" "SOURCES;EXPORTS" ${ARGN})
  if(NOT MOD_SYSNAME OR NOT MOD_SOURCES)
    message(FATAL_ERROR "vsl_add_module(${target}): SYSNAME and SOURCES are required")
  endif()
  # Paths from the function itself: modules call it from their own folders.
  set(framework_strings ${PROJECT_SOURCE_DIR}/framework/resources/strings.res)
  set(exports ${CMAKE_BINARY_DIR}/module_exports.map)
  set(extra_exports "")
  if(MOD_EXPORTS)
    set(exports ${CMAKE_CURRENT_BINARY_DIR}/${target}_exports.map)
    foreach(name IN LISTS MOD_EXPORTS)
      string(APPEND extra_exports " ${name};")
    endforeach()
  endif()
  file(CONFIGURE OUTPUT ${exports} CONTENT
    "{\n  global: DLEntryPoint; _DLEntryPoint; GetPassNumber; GetPortAvailability;${extra_exports}\n  local: *;\n};\n")

  string(TOLOWER "${MOD_SYSNAME}" file_name)
  string(REGEX REPLACE "\\.dll$" "" file_name "${file_name}")

  # The module's own name, which the framework reads for its log lines and
  # its instance.
  set(name_source ${CMAKE_CURRENT_BINARY_DIR}/${target}_module_name.cpp)
  file(CONFIGURE OUTPUT ${name_source} CONTENT
    "#include \"dl_module.h\"\n\nconst char* DLModuleFileName() { return \"@MOD_SYSNAME@\"; }\n" @ONLY)

  add_library(${target} MODULE ${MOD_SOURCES} ${name_source})
  set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME ${file_name} SUFFIX ".so"
                        CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_link_libraries(${target} PRIVATE zvx_framework)
  # The entry point and the port question live in the framework's archive:
  # ask for them by name, and let the export map keep every other symbol local.
  target_link_options(${target} PRIVATE "LINKER:--undefined=DLEntryPoint" "LINKER:--undefined=GetPortAvailability"
                      "LINKER:--version-script=${exports}")
  # Clang links the sanitizers' runtimes into programs only: a module's calls
  # into them are bound when the program loads it.
  if(NOT (VSL_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang"))
    target_link_options(${target} PRIVATE "LINKER:--no-undefined")
  endif()
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${exports})

  set(strings_out ${CMAKE_CURRENT_BINARY_DIR}/${target}_framework_strings.cpp)
  add_custom_command(OUTPUT ${strings_out}
    COMMAND rescomp --module ${MOD_SYSNAME} --out ${strings_out} ${framework_strings}
    DEPENDS rescomp ${framework_strings}
    COMMENT "Compiling the framework's strings for ${MOD_SYSNAME}")
  target_sources(${target} PRIVATE ${strings_out})
  if(MOD_RESOURCES)
    vsl_add_resources(${target} ${MOD_SYSNAME} ${MOD_RESOURCES})
  endif()
endfunction()
