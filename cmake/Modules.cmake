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

# vsl_module(<m> SYSNAME <name> [UNITY] [LINKS <libs...>] [INCLUDES <dirs...>]
#            [EXCLUDE <files...>] [SOURCES <files...>] [DEPENDS <targets...>]
#            [EXPORTS <functions...>] [TEST_LINKS <libs...>] [TEST_DEPENDS <targets...>]
#            [TEST_ALONE <names...>])
#
# One test module from its folder core/dl/<m>: the static library
# zvx_<m>_core of every .cpp of the folder but <m>_module.cpp and the
# EXCLUDE files (plus SOURCES), linked PUBLIC to the framework and LINKS,
# with INCLUDES private to it; the deliverable mod_<m> (vsl_add_module) of
# <m>_module.cpp with the strings of resources/mod_<m>, which needs DEPENDS
# beside it at run time; and, with the tests, the test programs of tests/
# (vsl_add_tests, TEST_ALONE as programs of their own) with the framework's
# test kit, the front end's core, the simulator's headers, TEST_LINKS, and
# the module, the driver and TEST_DEPENDS built first. The programs are
# left in <m>_TEST_PROGRAMS for the caller's own additions.
function(vsl_module m)
  cmake_parse_arguments(PARSE_ARGV 1 arg "UNITY" "SYSNAME"
                        "LINKS;INCLUDES;EXCLUDE;SOURCES;DEPENDS;EXPORTS;TEST_LINKS;TEST_DEPENDS;TEST_ALONE")
  if(NOT arg_SYSNAME)
    message(FATAL_ERROR "vsl_module(${m}): SYSNAME is required")
  endif()
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  set(core zvx_${m}_core)
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  list(REMOVE_ITEM sources ${dir}/${m}_module.cpp)
  foreach(f IN LISTS arg_EXCLUDE)
    get_filename_component(f ${f} ABSOLUTE BASE_DIR ${dir})
    list(REMOVE_ITEM sources ${f})
  endforeach()
  add_library(${core} STATIC ${sources} ${arg_SOURCES})
  if(arg_UNITY)
    vsl_unity(${core})
  endif()
  set_target_properties(${core} PROPERTIES POSITION_INDEPENDENT_CODE ON
                        CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_include_directories(${core} PUBLIC ${dir} ${PROJECT_SOURCE_DIR}/framework)
  if(arg_INCLUDES)
    target_include_directories(${core} PRIVATE ${arg_INCLUDES})
  endif()
  target_link_libraries(${core} PUBLIC ${arg_LINKS} zvx_framework zvx_util zvx_platform)

  set(resources ${PROJECT_SOURCE_DIR}/resources/mod_${m})
  set(exports "")
  if(arg_EXPORTS)
    set(exports EXPORTS ${arg_EXPORTS})
  endif()
  vsl_add_module(mod_${m} SYSNAME ${arg_SYSNAME} SOURCES ${dir}/${m}_module.cpp RESOURCES ${resources} ${exports})
  target_link_libraries(mod_${m} PRIVATE ${core})
  if(arg_DEPENDS)
    add_dependencies(mod_${m} ${arg_DEPENDS})
  endif()

  if(NOT VSL_TESTS)
    return()
  endif()
  vsl_add_tests(${m} ${core} ALONE ${arg_TEST_ALONE})
  foreach(t IN LISTS ${m}_TEST_PROGRAMS)
    target_include_directories(${t} PRIVATE ${PROJECT_SOURCE_DIR}/framework/tests ${PROJECT_SOURCE_DIR}/framework
                               ${arg_INCLUDES})
    target_link_libraries(${t} PRIVATE vsl_frontend_core vsl_every_error_described ${VSL_SIM_LINK} ${arg_TEST_LINKS})
    add_dependencies(${t} mod_${m} vslzvx ${arg_TEST_DEPENDS})
  endforeach()
  # In-process tests carry the module's strings; a program of its own
  # (TEST_ALONE) loads the module and must not, or its own image would
  # answer to the module's name.
  if(TARGET ${m}_tests)
    vsl_add_resources(${m}_tests ${arg_SYSNAME} ${resources})
  endif()
  set(${m}_TEST_PROGRAMS ${${m}_TEST_PROGRAMS} PARENT_SCOPE)
endfunction()
