// Modules: load, bind and free by name, instance handles.
//
// Names keep the system's spelling ("MOD_MEM.DLL", "VSLDIAG.EXE"); the loader
// maps them to files: the extension ".DLL" becomes ".so" in lower case
// ("mod_mem.so"), ".EXE" is dropped ("vsldiag"), a name without extension
// gets ".so". A library the build names lib<name>.so is found too
// ("ZVX_UTIL.DLL" -> "zvx_util.so", then "libzvx_util.so"). A name with a path
// keeps its folder (mapped as paths.h says) and is looked for there only.
// Otherwise files are searched for ignoring case in the folder of the running
// program, then in the working directory, then in each folder of
// $VSLDIAG_MODULE_PATH (':'-separated).
//
// The program and the libraries linked to it register their own image under
// their system name when they start (resources.h does it for every
// deliverable), so module_find("VSLDIAG.EXE") answers in the front end. A
// loaded file and the image it registered while loading are one instance,
// whatever spelling the caller used.
//
// Instance handles are never reused: after the last module_free the handle
// is stale and every call given it fails; loading again gives a new handle.
#pragma once
#include <cstdint>
#include <string>

#include "platform/errors.h"

namespace plat {

using Instance = uint32_t;  // 0: none

// Loader failures set last_error() to kErrModNotFound, kErrProcNotFound or
// kErrBadExeFormat (errors.h).

// Loads the module (or counts one more load of a loaded one). 0 on failure,
// with last_error() set and the loader's message in module_error().
Instance module_load(const char* name);
// Counts one load off; at zero the file is unloaded. False for a bad handle
// or one without loads (an image only registered, never loaded).
bool module_free(Instance inst);
// The address of an export of the module itself (not of a library it needs),
// or null with last_error() kErrProcNotFound.
void* module_symbol(Instance inst, const char* symbol);
// A module of the process by its system name (ignoring case; "MOD_MEM",
// "mod_mem.so" and "C:\x\Mod_Mem.dll" all name "MOD_MEM.DLL"), without
// loading it; 0 when none.
Instance module_find(const char* name);
// The module's system name ("MOD_MEM.DLL"), "" for a bad handle.
std::string module_name(Instance inst);
// The file the module was loaded from (for a registered image, the file it
// lives in), "" when it is not known.
std::string module_path(Instance inst);
// The file name the loader would look for ("mod_mem.so"), without folder.
std::string module_file_for(const std::string& name);
// Registers the image of the caller under its system name; returns its
// instance (the existing one when registered before).
Instance module_register_image(const char* name);
// The same for the image that holds `address` (resources.h passes its table).
Instance module_register_image_at(const char* name, const void* address);
// The image that holds `address` is going away (its static destructors run):
// its instance ends unless it is still loaded.
void module_unregister_image_at(const void* address);
// The calling thread's last loader failure text.
std::string module_error();

}  // namespace plat
