// The drive-array module's library object: it binds the array controller
// interface library by file name from the module's own folder, registers as
// its client (both kept in the module's state) and turns the controllers it
// finds into logical-drive devices.
#pragma once
#include <cstdint>
#include <string>

#include "array_state.h"
#include "dl_library.h"

class DriveArrayDiagnosticLibrary : public DiagnosticLibrary {
public:
    DriveArrayDiagnosticLibrary(const char* name, int32_t entryPoint, plat::Instance instance, DLRequest* request,
                                DLReply* reply);

    bool Initialize() override;
    bool Uninitialize() override;
    bool Identify() override;

    darray::ArrayState& State() { return state_; }
    const darray::ArrayState& State() const { return state_; }

    // The library's file on this Windows family, in the module's own folder.
    std::string InterfaceLibraryPath() const;

    // The identification walk: one device per logical drive of every
    // controller found, and one for each controller that did not come up;
    // the result of the last device made, 1 without one.
    bool IdentifyControllers();

    // The keyword of a drive's number ("DARRAY 1"); empty below 1 or past
    // what a 10-character keyword can name. Numbers count the devices, a
    // controller that does not answer taking one; the drives after such a
    // controller are numbered from 101 on, so that no remote list made while
    // every controller answered names one of them for another drive.
    std::string DriveKeyword(int32_t number) const;

protected:
    // Where the interface library is looked for; tests name the build's.
    virtual std::string InterfaceFolder() const;

private:
    darray::ArrayState state_;
    int32_t groupIndex_ = -1;
    bool groupMade_ = false;
};
