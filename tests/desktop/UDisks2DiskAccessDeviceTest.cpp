// The programs' disk service calls against a UDisks2 that holds its name on
// the bus but answers nothing (udisksd stopped): the window waits seconds,
// not the minutes that only a password prompt is given.
#include "core/desktop/linux/UDisks2DiskAccess.h"
#include "tests/support/LoopCard.h"
#include "tests/support/UDisksDeviceTest.h"
#include "tests/support/UDisksStack.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>

namespace {

using namespace cardtest;
using namespace std::chrono_literals;

// Far above the seconds the calls may take, far below the prompt's minutes:
// it tells a hang, not a speed.
constexpr auto kHang = 30s;

using StoppedDiskServiceTest = UDisksDeviceTest;

TEST_F(StoppedDiskServiceTest, CallsGiveUpWithinSecondsAndReportNoAccess) {
    const LoopCard card({});
    UDisksStack stack({card}, {.grantedDevices = {card.devicePath()}});
    stack.stopDiskService();
    // The bus library reads the address once, at the first call of the process.
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", stack.busAddress().c_str(), 1);
    int argc = 1;
    char name[] = "udisks2_disk_access_device_test";
    char* argv[] = {name, nullptr};
    const QCoreApplication app(argc, argv);
    carddesktop::UDisks2DiskAccess access; // the programs' own timeouts

    struct Call {
        const char* name;
        std::function<bool()> reportsNoAccess;
    };
    for (const Call& call :
         {Call{"open to read",
               [&] {
                   return access.openDevice(card.devicePath(), card::AccessMode::Read).outcome !=
                          card::DesktopDiskAccess::DeviceOpen::Outcome::Opened;
               }},
          Call{"unmount", [&] {
                   return access.unmountFileSystem(card.devicePath()) == card::DesktopDiskAccess::Unmount::Unavailable;
               }}}) {
        SCOPED_TRACE(call.name);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(call.reportsNoAccess());
        EXPECT_LT(std::chrono::steady_clock::now() - start, kHang) << "the call waited on the stopped service";
    }
}

} // namespace
