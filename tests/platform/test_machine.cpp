/*
 * Tests the machine-identity helpers: the UI DPI choice, display facts read through a replaceable
 * DisplayInfo, MAC and disk-serial lookup, OS naming, the system summary, and the machine key that
 * joins serial and MAC. Lookups that read the system take a MachinePaths whose folders point at
 * fake trees built in a TempDir with Put, so the results do not depend on the host. A few checks
 * call the no-argument forms and test only the shape of the answer.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "platform/machine.h"
#include "platform/trace.h"
#include "support/TestFiles.h"

using namespace platform;

namespace {

// An ASSERT inside a void helper returns only from the helper, so a failed Put records a failure
// but the calling test carries on.
void Put(const std::string& path, const std::string& content) {
    ASSERT_TRUE(CreateDirectories(DirName(path)));
    ASSERT_TRUE(WriteFileAtomic(path, content));
}

// A scale above 1.0 gives scale × 96 (1.5 gives 144) and is traced. Otherwise the screen width is
// looked up in steps that use strict greater-than, so 2401 gives 150 and 2400 gives 120. There are
// rows on each side of every step, and 1.000001 shows that a scale just above 1.0 still uses the
// table.
TEST(MachineTest, ChooseUiDpiFollowsScaleThenScreenWidthTable) {
    struct {
        double scale;
        int width, expected;
    } cases[] = {
        {1.5, 1920, 144},      {1.25, 3000, 120}, {2.0, 800, 192},  {1.0, 2560, 150}, {1.0, 1920, 96},
        {1.000001, 2560, 150},  // not above the threshold: still the table
        {1.0, 4001, 320},      {1.0, 4000, 300},  {1.0, 3701, 300}, {1.0, 3700, 260}, {1.0, 3501, 260},
        {1.0, 3500, 240},      {1.0, 3201, 240},  {1.0, 3200, 220}, {1.0, 3001, 220}, {1.0, 3000, 200},
        {1.0, 2901, 200},      {1.0, 2900, 180},  {1.0, 2801, 180}, {1.0, 2800, 160}, {1.0, 2601, 160},
        {1.0, 2600, 150},      {1.0, 2401, 150},  {1.0, 2400, 120}, {1.0, 2201, 120}, {1.0, 2200, 110},
        {1.0, 2001, 110},      {1.0, 2000, 96},   {0.0, 0, 96},
    };
    std::vector<std::string> traces;
    SetTraceSink([&](const std::string& line) { traces.push_back(line); });
    for (const auto& c : cases)
        EXPECT_EQ(ChooseUiDpi(c.scale, c.width), c.expected) << "scale " << c.scale << " width " << c.width;
    SetTraceSink(nullptr);
    // Only the three scaled rows produce a trace line; table lookups write none.
    EXPECT_EQ(traces, (std::vector<std::string>{"dpi =144", "dpi =120", "dpi =192"}));
}

// Fixed values make display-dependent results predictable: a width of 2560 falls in the over-2400
// step and gives 150.
class FakeDisplay : public DisplayInfo {
  public:
    int WorkAreaWidth() const override { return 1600; }
    int WorkAreaHeight() const override { return 860; }
    int ScreenWidth() const override { return 2560; }
    double DisplayScale() const override { return 1.0; }
};

// With no DisplayInfo installed, the defaults are a 1920×1040 work area and 96 dpi. The
// description is taken before the fake is removed, so it carries 1600 and 860.
TEST(MachineTest, DisplayFactsComeFromTheInstalledDisplayInfo) {
    int width = 0, height = 0;
    GetWorkAreaSize(width, height);
    EXPECT_EQ(width, 1920);
    EXPECT_EQ(height, 1040);
    EXPECT_EQ(ChooseUiDpi(), 96);

    SetDisplayInfo(std::make_shared<FakeDisplay>());
    GetWorkAreaSize(width, height);
    EXPECT_EQ(width, 1600);
    EXPECT_EQ(ChooseUiDpi(), 150);
    std::string description = GetDeviceDescription();
    SetDisplayInfo(nullptr);
    // Once the fake is removed, the default scale of 1.0 is back.
    EXPECT_DOUBLE_EQ(GetDisplayScale(), 1.0);

    // Exactly four "#"-separated fields: the OS name may not add one.
    EXPECT_TRUE(std::regex_match(description, std::regex(R"([^#]+#1600#860#-?\d+(--?\d+){7})"))) << description;
}

// Each byte prints as two upper-case hex digits with any leading zero kept, so 0x0a gives 0A and
// six zero bytes give twelve zeros.
TEST(MachineTest, MacTextIsTwelveUpperCaseDigitsWithZeroPadding) {
    const unsigned char mac[6] = {0x01, 0x0a, 0x00, 0xb2, 0x3c, 0xff};
    EXPECT_EQ(FormatMacText(mac), "010A00B23CFF");
    const unsigned char zero[6] = {};
    EXPECT_EQ(FormatMacText(zero), "000000000000");
}

// eth1 is chosen: it has a device folder and a non-zero address, while eth0 has a device folder
// but an unset address. Once eth1's address is gone, br0 is chosen and lo is not. A missing net
// folder gives an empty string.
TEST(MachineTest, MacTextPrefersThePhysicalAdapter) {
    TempDir root;
    MachinePaths paths;
    paths.net = root / "net";
    Put(paths.net + "/lo/address", "00:00:00:00:00:00\n");
    Put(paths.net + "/lo/type", "772\n");
    Put(paths.net + "/lo/ifindex", "1\n");
    Put(paths.net + "/br0/address", "02:42:ac:11:00:02\n");  // a bridge: no device, lower index
    Put(paths.net + "/br0/type", "1\n");
    Put(paths.net + "/br0/ifindex", "2\n");
    Put(paths.net + "/eth1/address", "0a:1b:02:03:04:0f\n");
    Put(paths.net + "/eth1/ifindex", "4\n");
    Put(paths.net + "/eth1/device/vendor", "0x8086\n");
    Put(paths.net + "/eth0/address", "00:00:00:00:00:00\n");  // unset address
    Put(paths.net + "/eth0/ifindex", "3\n");
    Put(paths.net + "/eth0/device/vendor", "0x8086\n");
    EXPECT_EQ(GetMacText(paths), "0A1B0203040F");

    ASSERT_TRUE(DeleteFile(paths.net + "/eth1/address"));
    EXPECT_EQ(GetMacText(paths), "0242AC110002");
    paths.net = root / "nonet";
    EXPECT_EQ(GetMacText(paths), "");
}

// loop0 and sr0 are not used. sdb is removable, so the fixed disk sdc sorts first. sdc has no
// serial file, so its serial comes from the udev record named b plus its dev number. There
// ID_SERIAL_SHORT is used rather than ID_SERIAL, and it is trimmed.
TEST(MachineTest, DiskSerialOfTheFirstPhysicalDisk) {
    TempDir root;
    MachinePaths paths;
    paths.sysBlock = root / "block";
    paths.udevData = root / "udev";
    paths.firmwareIds = {root / "machine-id"};
    Put(root / "machine-id", "0123456789abcdef0123456789abcdef\n");
    Put(paths.sysBlock + "/loop0/dev", "7:0\n");  // no device: not a disk
    Put(paths.sysBlock + "/sr0/device/type", "5\n");
    Put(paths.sysBlock + "/sdb/device/serial", "SECOND\n");
    Put(paths.sysBlock + "/sdb/removable", "1\n");  // a USB stick sorts after fixed disks
    Put(paths.sysBlock + "/sdc/device/model", "disk\n");
    Put(paths.sysBlock + "/sdc/dev", "8:32\n");
    Put(paths.sysBlock + "/sdc/removable", "0\n");
    Put(paths.udevData + "/b8:32", "S:disk/by-id/ata-X\nE:ID_SERIAL=WDC_WD10_WX12\nE:ID_SERIAL_SHORT=  WX12  \n");
    EXPECT_EQ(GetDiskSerial(paths), "WX12");

    // The first disk is nvme0n1 now; its serial has padding.
    Put(paths.sysBlock + "/nvme0n1/device/serial", "  S4EWNX0R123   \n");
    // Serial files are trimmed too.
    EXPECT_EQ(GetDiskSerial(paths), "S4EWNX0R123");

    // SCSI unit serial number page.
    Put(paths.sysBlock + "/nvme0n1/device/serial", "   \n");
    // The explicit length keeps the embedded NUL bytes. With the serial file blank, the serial
    // comes from this page, trimmed to ZX9.
    Put(paths.sysBlock + "/nvme0n1/device/vpd_pg80", std::string("\0\x80\0\x06 ZX9 \0", 10));
    EXPECT_EQ(GetDiskSerial(paths), "ZX9");
}

// vda has no serial source, so the firmware id is used. The result is 32 hex digits derived from
// the id file rather than a copy of it. It matches GetFirmwareId for the same paths, repeats on a
// second call and changes when the id file changes. With no readable id file both are empty.
TEST(MachineTest, DiskWithoutSerialFallsBackToTheFirmwareId) {
    TempDir root;
    MachinePaths paths;
    paths.sysBlock = root / "block";
    paths.udevData = root / "udev";
    Put(paths.sysBlock + "/vda/device/vendor", "0x1af4\n");
    Put(root / "zeros", "00000000-0000-0000-0000-000000000000\n");
    Put(root / "id-a", "0123456789abcdef0123456789abcdef\n");
    Put(root / "id-b", "fedcba9876543210fedcba9876543210\n");
    paths.firmwareIds = {root / "missing", root / "zeros", root / "id-a"};

    std::string serial = GetDiskSerial(paths);
    EXPECT_EQ(serial, GetFirmwareId(paths));
    EXPECT_TRUE(std::regex_match(serial, std::regex("[0-9a-f]{32}"))) << serial;
    EXPECT_EQ(serial.find("0123456789abcdef"), std::string::npos) << "the raw machine id must not leave the machine";
    EXPECT_EQ(GetFirmwareId(paths), serial) << "stable";
    paths.firmwareIds = {root / "id-b"};
    EXPECT_NE(GetFirmwareId(paths), serial);
    paths.firmwareIds = {root / "missing"};
    EXPECT_EQ(GetDiskSerial(paths), "");
}

// Windows versions map to fixed names and codes; 6.3 and 10.0 share windows_11pp with code 0. For
// os-release text PRETTY_NAME is preferred, quotes around the whole value are removed, and spaces
// and # become underscores, so Odd #1 "x" gives Odd__1_"x". Without PRETTY_NAME, NAME and
// VERSION_ID are joined with an underscore; with neither the result is empty.
TEST(MachineTest, OsNames) {
    struct {
        int major, minor;
        const char* name;
        int code;
    } windows[] = {{5, 0, "Windows_2000", 1},  {5, 1, "Windows_XP", 2},   {5, 2, "Windows_2003", 3},
                   {6, 0, "windows_vista", 4}, {6, 1, "windows_7", 5},    {6, 2, "windows 10", 6},
                   {6, 3, "windows_11pp", 0},  {10, 0, "windows_11pp", 0}};
    for (const auto& w : windows) {
        int code = -1;
        EXPECT_EQ(OsNameForVersion(w.major, w.minor, code), w.name);
        EXPECT_EQ(code, w.code);
    }

    EXPECT_EQ(OsNameFromOsRelease("NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"),
              "Debian_GNU/Linux_12_(bookworm)");
    EXPECT_EQ(OsNameFromOsRelease("NAME=Fedora\nVERSION_ID=40\n"), "Fedora_40");
    EXPECT_EQ(OsNameFromOsRelease("PRETTY_NAME='Odd #1 \"x\"'\n"), "Odd__1_\"x\"");
    EXPECT_EQ(OsNameFromOsRelease("ID=x\n"), "");

    TempDir root;
    MachinePaths paths;
    // The missing first path is skipped, and a name taken from os-release reports code 0.
    paths.osRelease = {root / "missing", root / "os-release"};
    Put(root / "os-release", "PRETTY_NAME=\"Test OS 1\"\n");
    int code = -1;
    EXPECT_EQ(GetOsName(code, paths), "Test_OS_1");
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(GetOsName(code).empty());
}

// Fields are joined with -, so a negative field shows as a double dash. Page size 0x12345 keeps
// only 0x2345, which is 9029. The all-ones mask prints as -1. Processor level 6 comes from the
// first processor's cpu family, and the second's 7 is ignored. Revision is model × 256 + stepping,
// 158 × 256 + 10 = 40458.
TEST(MachineTest, SystemSummary) {
    SystemInfo info;
    info.processorArchitecture = 9;
    info.pageSize = 0x12345;  // only the low 16 bits are sent
    info.activeProcessorMask = 0xFFFFFFFFu;
    info.numberOfProcessors = 32;
    info.processorType = 8664;
    info.allocationGranularity = 65536;
    ApplyCpuInfo(
        "processor\t: 0\nvendor_id\t: GenuineIntel\ncpu family\t: 6\nmodel\t\t: 158\n"
        "model name\t: Intel(R) Core(TM)\nstepping\t: 10\n\nprocessor\t: 1\ncpu family\t: 7\n",
        info);
    EXPECT_EQ(FormatSystemSummary(info), "9-9029--1-32-8664-65536-6-40458");

    SystemInfo arm;
    // On ARM the level is the CPU architecture and the revision packs variant above revision: 0x1
    // × 256 + 4 = 0x104.
    ApplyCpuInfo("processor\t: 0\nCPU architecture: 8\nCPU variant\t: 0x1\nCPU revision\t: 4\n", arm);
    EXPECT_EQ(arm.processorLevel, 8);
    EXPECT_EQ(arm.processorRevision, 0x104);

    // Live values are checked only for plausibility, and the summary only for its eight-field
    // shape.
    SystemInfo here = GetNativeSystemInfo();
    EXPECT_GE(here.numberOfProcessors, 1);
    EXPECT_GT(here.pageSize, 0);
    EXPECT_TRUE(std::regex_match(GetSystemSummary(), std::regex(R"(-?\d+(--?\d+){7})"))) << GetSystemSummary();
}

// The trimmed disk serial and the MAC text are joined with a dash.
TEST(MachineTest, MachineKeyJoinsSerialAndAddress) {
    TempDir root;
    MachinePaths paths;
    paths.sysBlock = root / "block";
    paths.udevData = root / "udev";
    paths.net = root / "net";
    paths.firmwareIds = {root / "missing"};
    Put(paths.sysBlock + "/sda/device/serial", "  WD-WX41A7  \n");
    Put(paths.net + "/eth0/address", "0a:1b:02:03:04:0f\n");
    Put(paths.net + "/eth0/ifindex", "2\n");
    Put(paths.net + "/eth0/device/vendor", "0x8086\n");
    EXPECT_EQ(GetMachineKey(paths), "WD-WX41A7-0A1B0203040F");

    // Neither fact known: the separator stays, as the formatted text always has it.
    paths.sysBlock = root / "noblock";
    paths.net = root / "nonet";
    EXPECT_EQ(GetMachineKey(paths), "-");

    // The host may have no usable adapter, so only a non-empty answer is checked for shape.
    std::string mac = GetMacText();
    if (!mac.empty()) EXPECT_TRUE(std::regex_match(mac, std::regex("[0-9A-F]{12}"))) << mac;
}

}  // namespace
