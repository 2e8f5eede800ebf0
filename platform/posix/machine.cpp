/*
 * Gathers machine facts from sysfs, procfs, os-release files and uname, and turns them into
 * identifiers and description strings. MachinePaths supplies the file locations, so the readers
 * can work on any folder tree. The machine key joins a disk serial, or a hashed firmware ID when
 * no serial is found, with the MAC of the preferred network adapter. The device description joins
 * the OS name, the work area size and a dash-separated summary of processor facts. Display figures
 * come from whatever DisplayInfo was last set, or from fixed defaults when none was set.
 */
#include "platform/machine.h"

#include <dirent.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/fs.h"
#include "platform/posix/sha256.h"
#include "platform/text.h"
#include "platform/trace.h"

namespace platform {
namespace {

// Fixed figures that GetDisplayInfo returns when no DisplayInfo was set, or a null one was set.
class DefaultDisplayInfo : public DisplayInfo {
  public:
    int WorkAreaWidth() const override { return 1920; }
    int WorkAreaHeight() const override { return 1040; }
    int ScreenWidth() const override { return 1920; }
    double DisplayScale() const override { return 1.0; }
};

// Guards g_display, which SetDisplayInfo writes and GetDisplayInfo reads from any thread.
std::mutex g_displayMutex;
std::shared_ptr<DisplayInfo> g_display;

// Spaces, tabs, line ends and the NUL padding some firmware leaves in its fields.
std::string TrimField(const std::string& s) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0'; };
    std::size_t begin = 0, end = s.size();
    while (begin < end && blank(s[begin])) ++begin;
    while (end > begin && blank(s[end - 1])) --end;
    return s.substr(begin, end - begin);
}

// Returns empty both when the file cannot be read and when it holds only blanks, so callers cannot
// tell the two apart.
std::string ReadField(const std::string& path) {
    std::string text;
    if (!ReadFile(path, text)) return {};
    return TrimField(text);
}

// Sorted, so a choice such as the first disk does not depend on readdir order. An unreadable
// folder gives an empty list.
std::vector<std::string> ListFolder(const std::string& path) {
    std::vector<std::string> names;
    DIR* dir = opendir(path.c_str());
    if (!dir) return names;
    while (struct dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// rfind starting at position 0 can only match at the start, so this is a prefix test.
bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// The unit serial number page (0x80) of a SCSI/SATA disk: 4-byte header, byte 3 the length.
std::string SerialFromVpdPage(const std::string& path) {
    std::string page;
    // Byte 1 must be the page code. substr clamps to the bytes actually read: a length of 20 with
    // only 14 bytes after the header yields those 14.
    if (!ReadFile(path, page) || page.size() < 4 || static_cast<unsigned char>(page[1]) != 0x80) return {};
    std::size_t length = static_cast<unsigned char>(page[3]);
    return TrimField(page.substr(4, length));
}

// Reads udev's record for block device "b<major:minor>". ID_SERIAL_SHORT returns at its first
// match; otherwise the last ID_SERIAL line wins. 18 and 12 are the prefix lengths.
std::string SerialFromUdev(const std::string& udevData, const std::string& majorMinor) {
    std::string text;
    if (majorMinor.empty() || !ReadFile(udevData + "/b" + majorMinor, text)) return {};
    std::string full;
    for (std::string& line : SplitLines(text)) {
        if (StartsWith(line, "E:ID_SERIAL_SHORT=")) return TrimField(line.substr(18));
        if (StartsWith(line, "E:ID_SERIAL=")) full = TrimField(line.substr(12));
    }
    return full;
}

std::string FirstDiskSerial(const MachinePaths& paths) {
    // Kernel devices that are not disks of this machine: loop files, RAM disks, mappers, optical drives.
    static const char* const kNotDisks[] = {"loop", "ram", "zram", "dm-", "md", "nbd", "sr", "fd"};
    // Fixed disks come first, then removable ones, each group in name order. With fixed sdb and
    // removable sda, the order is sdb, sda.
    std::vector<std::string> fixed, removable;
    for (const std::string& name : ListFolder(paths.sysBlock)) {
        if (std::any_of(std::begin(kNotDisks), std::end(kNotDisks), [&](const char* p) { return StartsWith(name, p); }))
            continue;
        std::string dir = paths.sysBlock + "/" + name;
        // Block entries without a device link, such as purely virtual ones, are skipped.
        if (!DirectoryExists(dir + "/device")) continue;
        (ReadField(dir + "/removable") == "1" ? removable : fixed).push_back(name);
    }
    fixed.insert(fixed.end(), removable.begin(), removable.end());
    if (fixed.empty()) return {};
    // Only the first disk counts, as on Windows: its serial or nothing.
    std::string dir = paths.sysBlock + "/" + fixed.front();
    // Tries the sysfs serial files first, then the VPD page, then udev. The dev file holds
    // "major:minor".
    for (const std::string& leaf : {std::string("/device/serial"), std::string("/serial")}) {
        std::string serial = ReadField(dir + leaf);
        if (!serial.empty()) return serial;
    }
    std::string serial = SerialFromVpdPage(dir + "/device/vpd_pg80");
    if (!serial.empty()) return serial;
    return SerialFromUdev(paths.udevData, ReadField(dir + "/dev"));
}

// The trailing %c makes any text after the sixth byte a seventh conversion, so
// "aa:bb:cc:dd:ee:ff0" is rejected. %2x also accepts one-digit bytes.
bool ParseMac(const std::string& text, unsigned char mac[6]) {
    unsigned int b[6];
    char tail;
    if (std::sscanf(text.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x%c", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5], &tail) != 6)
        return false;
    for (int i = 0; i < 6; ++i) mac[i] = static_cast<unsigned char>(b[i]);
    return true;
}

// Value of one os-release variable: quotes removed, backslash escapes resolved.
std::string OsReleaseValue(const std::string& text, const std::string& key) {
    for (std::string& line : SplitLines(text)) {
        if (!StartsWith(line, (key + "=").c_str())) continue;
        std::string raw = TrimField(line.substr(key.size() + 1));
        std::string value;
        // With NAME="My OS" the value is My OS. Inside single quotes, backslashes stay literal.
        // Text after the closing quote is ignored, and a backslash at the very end is kept.
        char quote = (!raw.empty() && (raw[0] == '"' || raw[0] == '\'')) ? raw[0] : 0;
        for (std::size_t i = quote ? 1 : 0; i < raw.size(); ++i) {
            if (quote && raw[i] == quote) break;
            if (raw[i] == '\\' && quote != '\'' && i + 1 < raw.size()) ++i;
            value += raw[i];
        }
        return TrimField(value);
    }
    return {};
}

// The device description joins its fields with "#", so no name may carry one.
std::string Underscored(const std::string& name) {
    std::string out = name;
    for (char& c : out)
        if (c == ' ' || c == '\t' || c == '#') c = '_';
    return out;
}

// Exact names are matched first. Any four-character "i?86" name gives 0, any other "arm..." name
// gives 5, and anything unmatched gives 0xFFFF.
int ArchitectureCode(const std::string& machine) {
    if (machine == "x86_64" || machine == "amd64") return 9;
    if (machine.size() == 4 && machine[0] == 'i' && machine.compare(2, 2, "86") == 0) return 0;
    if (machine == "aarch64" || machine == "arm64") return 12;
    if (StartsWith(machine, "arm")) return 5;
    return 0xFFFF;
}

// Searches only the first processor's block. Returns -1 when the key is absent or its value does
// not start with a number. Base 0 also accepts a "0x" prefix.
int CpuInfoNumber(const std::string& text, const std::string& key, int base) {
    for (std::string& line : SplitLines(text)) {
        if (TrimField(line).empty()) break;  // end of the first processor's block
        std::size_t colon = line.find(':');
        if (colon == std::string::npos || TrimField(line.substr(0, colon)) != key) continue;
        std::string value = TrimField(line.substr(colon + 1));
        char* tail = nullptr;
        long n = std::strtol(value.c_str(), &tail, base);
        return tail == value.c_str() ? -1 : static_cast<int>(n);
    }
    return -1;
}

}  // namespace

void SetDisplayInfo(std::shared_ptr<DisplayInfo> info) {
    std::lock_guard<std::mutex> lock(g_displayMutex);
    g_display = std::move(info);
}

std::shared_ptr<DisplayInfo> GetDisplayInfo() {
    std::lock_guard<std::mutex> lock(g_displayMutex);
    if (g_display) return g_display;
    // Created once and shared, so callers always get a usable object.
    static const std::shared_ptr<DisplayInfo> defaults = std::make_shared<DefaultDisplayInfo>();
    return defaults;
}

std::string GetDiskSerial(const MachinePaths& paths) {
    std::string serial = FirstDiskSerial(paths);
    return serial.empty() ? GetFirmwareId(paths) : serial;
}

// An empty or unreadable field also has no character outside "0f-", so it is skipped. The first
// usable value is lowercased and run through HMAC-SHA256, and the first 16 digest bytes become 32
// lowercase hex digits.
std::string GetFirmwareId(const MachinePaths& paths) {
    for (const std::string& path : paths.firmwareIds) {
        std::string id = AsciiToLower(ReadField(path));
        // Unset firmware fields read as all zeros or all "f".
        if (id.find_first_not_of("0f-") == std::string::npos) continue;
        auto digest = HmacSha256(id, "lanternhall device id");
        static const char kHex[] = "0123456789abcdef";
        std::string text;
        for (int i = 0; i < 16; ++i) {
            text += kHex[digest[i] >> 4];
            text += kHex[digest[i] & 0x0F];
        }
        return text;
    }
    return {};
}

std::string FormatMacText(const unsigned char mac[6]) {
    // Twelve hex digits plus the terminating NUL.
    char text[13];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X%02X%02X", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    return text;
}

// Skips lo, type 772, and addresses that fail to parse or are all zero. A missing ifindex reads as
// 0, because strtol of an empty string gives 0.
std::string GetMacText(const MachinePaths& paths) {
    struct Adapter {
        bool physical;
        long index;
        unsigned char mac[6];
    };
    std::vector<Adapter> adapters;
    for (const std::string& name : ListFolder(paths.net)) {
        std::string dir = paths.net + "/" + name;
        if (name == "lo" || ReadField(dir + "/type") == "772") continue;  // loopback
        Adapter a{};
        if (!ParseMac(ReadField(dir + "/address"), a.mac)) continue;
        if (std::all_of(a.mac, a.mac + 6, [](unsigned char b) { return b == 0; })) continue;
        a.physical = DirectoryExists(dir + "/device");
        a.index = std::strtol(ReadField(dir + "/ifindex").c_str(), nullptr, 10);
        adapters.push_back(a);
    }
    if (adapters.empty()) return {};
    // Adapters with a device link beat virtual ones; ties go to the lowest ifindex.
    auto first = std::min_element(adapters.begin(), adapters.end(), [](const Adapter& x, const Adapter& y) {
        if (x.physical != y.physical) return x.physical;
        return x.index < y.index;
    });
    return FormatMacText(first->mac);
}

// Only an exact major/minor pair matches a row. Any other pair sets code to 0 and returns the
// fixed name at the end.
std::string OsNameForVersion(int major, int minor, int& code) {
    struct Row {
        int major, minor, code;
        const char* name;
    };
    static const Row kRows[] = {{5, 0, 1, "Windows_2000"},  {5, 1, 2, "Windows_XP"}, {5, 2, 3, "Windows_2003"},
                                {6, 0, 4, "windows_vista"}, {6, 1, 5, "windows_7"},  {6, 2, 6, "windows 10"}};
    for (const Row& row : kRows) {
        if (row.major == major && row.minor == minor) {
            code = row.code;
            return row.name;
        }
    }
    code = 0;
    return "windows_11pp";
}

// PRETTY_NAME is used when present. Otherwise NAME, plus " " and VERSION_ID when both are set:
// NAME=Foo with VERSION_ID=12 gives "Foo_12".
std::string OsNameFromOsRelease(const std::string& text) {
    std::string name = OsReleaseValue(text, "PRETTY_NAME");
    if (name.empty()) {
        name = OsReleaseValue(text, "NAME");
        std::string version = OsReleaseValue(text, "VERSION_ID");
        if (!name.empty() && !version.empty()) name += " " + version;
    }
    return Underscored(name);
}

// code is always 0 here. The first readable os-release file that yields a name wins; otherwise
// uname's sysname and release are used, and the result is empty if uname fails.
std::string GetOsName(int& code, const MachinePaths& paths) {
    code = 0;
    for (const std::string& path : paths.osRelease) {
        std::string text;
        if (!ReadFile(path, text)) continue;
        std::string name = OsNameFromOsRelease(text);
        if (!name.empty()) return name;
    }
    struct utsname uts;
    if (uname(&uts) != 0) return {};
    return Underscored(std::string(uts.sysname) + " " + uts.release);
}

std::string GetOsName(int& code) { return GetOsName(code, MachinePaths{}); }

// "cpu family" blocks fill the level and revision from family, model and stepping; "CPU
// architecture" blocks use architecture, variant and revision. The revision packs the first number
// into the high byte and the second into the low byte: model 158 with stepping 10 gives 0x9E0A, or
// 40458. Missing numbers count as 0.
void ApplyCpuInfo(const std::string& text, SystemInfo& info) {
    int family = CpuInfoNumber(text, "cpu family", 10);
    if (family >= 0) {
        int model = CpuInfoNumber(text, "model", 10);
        int stepping = CpuInfoNumber(text, "stepping", 10);
        info.processorLevel = family;
        info.processorRevision = ((model < 0 ? 0 : model) & 0xFF) << 8 | ((stepping < 0 ? 0 : stepping) & 0xFF);
        return;
    }
    int architecture = CpuInfoNumber(text, "CPU architecture", 10);
    if (architecture >= 0) {
        // Base 0, so a value written with a "0x" prefix parses as hex.
        int variant = CpuInfoNumber(text, "CPU variant", 0);
        int revision = CpuInfoNumber(text, "CPU revision", 10);
        info.processorLevel = architecture;
        info.processorRevision = ((variant < 0 ? 0 : variant) & 0xFF) << 8 | ((revision < 0 ? 0 : revision) & 0xFF);
    }
}

SystemInfo GetNativeSystemInfo(const MachinePaths& paths) {
    SystemInfo info;
    struct utsname uts;
    std::string machine = uname(&uts) == 0 ? uts.machine : "";
    info.processorArchitecture = ArchitectureCode(machine);
    info.processorType = info.processorArchitecture == 9 ? 8664 : info.processorArchitecture == 0 ? 586 : 0;
    long page = sysconf(_SC_PAGESIZE);
    // Falls back to 4096 when sysconf fails.
    info.pageSize = page > 0 ? static_cast<int>(page) : 4096;
    info.allocationGranularity = info.pageSize;
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    info.numberOfProcessors = online > 0 ? static_cast<int>(online) : 1;
    // One bit per online processor: 4 gives 0xF. At 32 or more all bits are set, because a 32-bit
    // shift would be undefined.
    info.activeProcessorMask = info.numberOfProcessors >= 32 ? 0xFFFFFFFFu : (1u << info.numberOfProcessors) - 1u;
    std::string cpuInfo;
    if (ReadFile(paths.cpuInfo, cpuInfo)) ApplyCpuInfo(cpuInfo, info);
    return info;
}

std::string FormatSystemSummary(const SystemInfo& info) {
    char text[128];
    // The page size is cut to its low 16 bits. A mask with all 32 bits set prints as -1 after the
    // int cast.
    std::snprintf(text, sizeof text, "%d-%d-%d-%d-%d-%d-%d-%d", info.processorArchitecture, info.pageSize & 0xFFFF,
                  static_cast<int>(info.activeProcessorMask), info.numberOfProcessors, info.processorType,
                  info.allocationGranularity, info.processorLevel, info.processorRevision);
    return text;
}

std::string GetSystemSummary() { return FormatSystemSummary(GetNativeSystemInfo()); }

void GetWorkAreaSize(int& width, int& height) {
    auto display = GetDisplayInfo();
    width = display->WorkAreaWidth();
    height = display->WorkAreaHeight();
}

double GetDisplayScale() { return GetDisplayInfo()->DisplayScale(); }

// A scale above 1, with slack for rounding, wins: 1.5 gives 144. Otherwise the first row whose
// width is strictly exceeded applies: 2560 gives 150, and exactly 2000 gives 96.
int ChooseUiDpi(double scale, int screenWidth) {
    if (scale > 1.000001) {
        int dpi = static_cast<int>(scale * 96);
        TraceFormat("dpi =%d", dpi);
        return dpi;
    }
    static const struct {
        int widerThan, dpi;
    } kTable[] = {{4000, 320}, {3700, 300}, {3500, 260}, {3200, 240}, {3000, 220}, {2900, 200},
                  {2800, 180}, {2600, 160}, {2400, 150}, {2200, 120}, {2000, 110}};
    for (const auto& row : kTable)
        if (screenWidth > row.widerThan) return row.dpi;
    return 96;
}

int ChooseUiDpi() {
    auto display = GetDisplayInfo();
    return ChooseUiDpi(display->DisplayScale(), display->ScreenWidth());
}

std::string GetDeviceDescription() {
    int code = 0;
    int width = 0, height = 0;
    GetWorkAreaSize(width, height);
    char size[64];
    // Gives a description such as "Name#1920#1040#" followed by the summary. The code from
    // GetOsName is discarded.
    std::snprintf(size, sizeof size, "#%d#%d#", width, height);
    return GetOsName(code) + size + GetSystemSummary();
}

// Either part may be empty, so a machine with no disk serial, firmware ID or MAC yields just "-".
std::string GetMachineKey(const MachinePaths& paths) { return GetDiskSerial(paths) + "-" + GetMacText(paths); }

}  // namespace platform
