// Modules: load, bind and free by name, instance handles.
//
// Names keep the system's spelling ("MOD_MEM.DLL", "VSLDIAG.EXE"); the loader
// maps them to files: the extension ".DLL" becomes ".so" in lower case
// ("mod_mem.so"), a name with a path keeps its folder. Files are searched for
// ignoring case in the folder of the running program, then in the working
// directory, then in each folder of $VSLDIAG_MODULE_PATH (':'-separated).
// The program and the libraries linked to it register their own image under
// their system name when they start (resources.h does it for every
// deliverable), so module_find("VSLDIAG.EXE") answers in the front end.
#pragma once
#include <cstdint>
#include <string>

namespace plat {

using Instance = uint32_t;  // 0: none

// Loads the module (or counts one more load of a loaded one). 0 on failure,
// with last_error() set and the loader's message in module_error().
Instance module_load(const char* name);
bool module_free(Instance inst);
// The address of an export, or null.
void* module_symbol(Instance inst, const char* symbol);
// A module of the process by its system name (ignoring case), without
// loading it; 0 when none.
Instance module_find(const char* name);
// The module's system name ("MOD_MEM.DLL"), "" for a bad handle.
std::string module_name(Instance inst);
// The file the module was loaded from, "" when it was not loaded from a file.
std::string module_path(Instance inst);
// The file name the loader would look for ("mod_mem.so").
std::string module_file_for(const std::string& name);
// Registers an image already in the process under its system name; returns
// its instance (the existing one when registered before).
Instance module_register_image(const char* name);
// The loader's last failure text.
std::string module_error();

}  // namespace plat
