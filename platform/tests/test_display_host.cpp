// The host's display adapter over a folder that stands for sysfs: a
// graphics device is the machine's whether or not a monitor or a console is
// on it; a machine without one has no adapter.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/display.h"
#include "vsl_testing.h"

namespace {

namespace fs = std::filesystem;

class HostDisplay : public vsltest::IsolatedTest {
protected:
    // A PCI function of the class given, device 1111h of vendor 1D5Ah.
    fs::path function(const std::string& address, const std::string& cls) {
        const fs::path d = fs::path(file("sys/bus/pci/devices")) / address;
        fs::create_directories(d);
        std::ofstream(d / "vendor") << "0x1d5a\n";
        std::ofstream(d / "device") << "0x1111\n";
        std::ofstream(d / "class") << cls << "\n";
        std::ofstream(d / "revision") << "0x02\n";
        return d;
    }
    // A DRM card on that function, with a connector in the state given.
    void card(const fs::path& pci, const std::string& connector) {
        const fs::path drm = fs::path(file("sys/class/drm"));
        fs::create_directories(drm / "card0");
        fs::create_directory_symlink(pci, drm / "card0" / "device");
        fs::create_directories(drm / "card0-VGA-1");
        std::ofstream(drm / "card0-VGA-1" / "status") << connector << "\n";
        std::ofstream(drm / "card0-VGA-1" / "modes") << "1024x768\n";
    }
};

TEST_F(HostDisplay, AGraphicsDeviceIsTheMachinesWithOrWithoutAMonitor) {
    const struct {
        const char* name;
        const char* cls;        // of the one PCI function (none: no function)
        const char* connector;  // of its DRM card (none: no card)
        bool present;
        uint32_t width;
    } cases[] = {
        {"no device at all", nullptr, nullptr, false, 0},
        {"a network controller alone", "0x020000", nullptr, false, 0},
        {"a card with a monitor", "0x030000", "connected", true, 1024},
        {"a card without a monitor", "0x030000", "disconnected", true, 0},
        {"a display function without a driver", "0x030000", nullptr, true, 0},
        {"a 3D controller without a driver", "0x030200", nullptr, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(file("sys"));
        fs::create_directories(file("sys"));
        if (c.cls) {
            const fs::path pci = function("0000:00:02.0", c.cls);
            if (c.connector) card(pci, c.connector);
        }
        const auto display = plat::make_host_display(file("sys"), file("dev"));
        const plat::DisplayAdapter a = display->adapter();
        EXPECT_EQ(a.present, c.present);
        EXPECT_EQ(display->current().width, c.width);
        if (c.present) {
            EXPECT_EQ(a.dev, 2u);
            EXPECT_EQ(a.vendor, 0x1D5A);
            EXPECT_EQ(a.device, 0x1111);
            EXPECT_EQ(a.revision, 2);
        }
    }
}

}  // namespace
