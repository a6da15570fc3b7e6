#include "usb_connect.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/disk_port.h"
#include "platform/paths.h"
#include "usb_ids.h"

namespace {

constexpr const char* kTestText = "This is a test string";
// A formatted 1.44 MB diskette: 2,847 clusters of one 512-byte sector, and
// the sectors of its boot area, FATs and root folder.
constexpr uint64_t kDisketteBytes = 2880ull * 512;

}  // namespace

bool ConnectTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    const bool ok = BeginParameters(0, 10, 2);
    return EndParameters({.userLevels = kNotFactory, .interactive = true}) && ok;
}

uint16_t ConnectTest::FileCheck(const std::string& folder) {
    char path[512];
    int fd = -1;
    // A name of its own, opened exclusively: nothing already on the medium is touched.
    for (unsigned n = 0; n < 1000 && fd < 0; ++n) {
        std::snprintf(path, sizeof path, "%s/VSLU%04u.TMP", folder.c_str(), (static_cast<unsigned>(getpid()) + n) % 10000);
        fd = ::open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) return kErrCreateFile;
    }
    if (fd < 0) return kErrCreateFile;
    const size_t length = std::strlen(kTestText);
    char back[64] = {};
    const bool ok = ::write(fd, kTestText, length) == static_cast<ssize_t>(length) && ::lseek(fd, 0, SEEK_SET) == 0 &&
                    ::read(fd, back, length + 1) == static_cast<ssize_t>(length) && std::memcmp(back, kTestText, length) == 0;
    ::close(fd);
    ::unlink(path);
    return ok ? 0 : kErrCompare;
}

bool ConnectTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    if (PromptYesNoId(IDS_USB_INSERT_DISKETTE, true) != kYesAnswer) {
        Finish({-1, 0}, device_->GetErrorFamily(), kUsbConnectKey);
        return true;
    }
    // Only a removable drive holding a formatted 1.44 MB diskette is
    // written: a fixed drive never, whatever the settings file says.
    const Outcome o = Attempts(Retries(2), [&] {
        for (const plat::LogicalDrive& d : plat::logical_drives()) {
            if (d.letter < 'a' || d.letter > 'i' || d.type != plat::kDriveRemovable) continue;
            const std::string root = std::string(1, static_cast<char>(d.letter - 'a' + 'A')) + ":\\";
            uint64_t bytes = 0;
            if (!plat::drive_total_bytes(root, &bytes) || bytes != kDisketteBytes) continue;
            char text[64];
            std::snprintf(text, sizeof text, "Testing USB Floppy Drive %s", root.c_str());
            PromptOk(text);
            const uint16_t key3 = FileCheck(plat::drive_root(d.letter));
            return Outcome{key3 == 0 ? 1 : 0, key3};
        }
        return Outcome{0, kErrFloppyNotFound};
    }, IDS_USB_VERIFY_DISKETTE);
    Finish(o, device_->GetErrorFamily(), kUsbConnectKey);
    return true;
}
