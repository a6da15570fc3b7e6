// The write gate and raw access to physical drives ("\\.\PhysicalDriveN").
//
// Every destructive write to a disk or medium passes the gate. It lets
// through targets a test registered (image files, loop devices it made) and
// a real block device only when the user names it in $VSLDIAG_WRITE_DEVICES
// (paths separated by ':'), it opens exclusively, carries no mounted file
// system or swap, has no holders and is not the disk the root file system
// lives on. Nothing else is ever written.
//
// A physical drive number maps to an image a test attached to it; without
// one, to the host disk of that number only when the gate lets that disk
// through. This machine's disks are otherwise never opened, not even for
// reading.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/disks.h"

namespace plat {

// Targets a test made; both forget nothing until gate_reset().
void gate_allow(const std::string& path);
void gate_reset();
// Whether a destructive write may reach the path; *why says why not. A
// SCSI generic node (/dev/sgN) stands for its unit: one with a block device
// is judged by that device, one without (a tape, a processor) only by the
// setting and an exclusive open.
bool gate_allows(const std::string& path, std::string* why = nullptr);

// Whether a SCSI command block changes a medium, a unit's state or its
// firmware: writes, formats, erases, blanking, track closing, mode and log
// selects, buffer writes (firmware), medium moves, start/stop and load,
// vendor-specific operation codes, and ATA pass-through of anything but a
// read, an identify, a power-mode query or a SMART read or self-test. Some
// operation codes mean other things per device type (0A is SEND to a
// processor, A5 PLAY AUDIO on an optical drive), hence the type.
bool scsi_command_changes_unit(const uint8_t* cdb, size_t length, uint8_t peripheral_type);

struct DriveGeometry {
    uint64_t cylinders = 0;
    uint32_t media_type = kMediaFixed;
    uint32_t tracks_per_cylinder = 255;
    uint32_t sectors_per_track = 63;
    uint32_t bytes_per_sector = 512;
};

// Physical drive `index` is the image file at `path` (a test's), with the
// geometry given; the path is registered with the gate.
void attach_drive_image(uint32_t index, const std::string& path, const DriveGeometry& geometry = {});
void detach_drive_images();

// One open physical drive. Reads and writes are positioned and report the
// bytes moved; a write to a target the gate refuses fails with
// kErrAccessDenied and moves nothing.
class RawDrive {
public:
    virtual ~RawDrive() = default;
    virtual bool read_at(uint64_t offset, void* buffer, size_t length, size_t* done) = 0;
    virtual bool write_at(uint64_t offset, const void* buffer, size_t length, size_t* done) = 0;
    // False (with last_error()) when the geometry cannot be read.
    virtual bool geometry(DriveGeometry* out) = 0;
    virtual uint64_t size() const = 0;
};

// "\\.\PhysicalDriveN" (any case, with or without the prefix) opened for
// reading or for reading and writing; null with last_error() set:
// kErrFileNotFound for no such drive, kErrAccessDenied for a host disk the
// gate does not let through.
std::unique_ptr<RawDrive> open_physical_drive(const std::string& name, bool writable);
// The N of such a name, or -1.
int physical_drive_number(const std::string& name);

}  // namespace plat
