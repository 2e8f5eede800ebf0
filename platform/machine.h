#pragma once
// Facts about this machine sent to the service and used for UI scaling, from the nearest Linux equivalents.
// None of these report errors: what the system does not tell gives an empty text or the default noted.

#include <memory>
#include <string>
#include <vector>

namespace platform {

// Filled by the UI layer once a display exists; without one the defaults below hold.
class DisplayInfo {
  public:
    virtual ~DisplayInfo() = default;
    virtual int WorkAreaWidth() const = 0;    // default 1920
    virtual int WorkAreaHeight() const = 0;   // default 1040
    virtual int ScreenWidth() const = 0;      // default 1920
    virtual double DisplayScale() const = 0;  // logical dpi / 96; default 1.0
};
void SetDisplayInfo(std::shared_ptr<DisplayInfo> info);  // nullptr restores the defaults
std::shared_ptr<DisplayInfo> GetDisplayInfo();           // never nullptr

// Where the facts are read from; tests point these at a fake tree.
struct MachinePaths {
    std::string sysBlock = "/sys/block";
    std::string udevData = "/run/udev/data";
    // Tried in order; the first readable, set one is the firmware id. The machine id comes first because
    // every user can read it: the firmware's product uuid is readable by root only, and the key must not
    // change with the user running the client.
    std::vector<std::string> firmwareIds = {"/etc/machine-id", "/var/lib/dbus/machine-id",
                                            "/sys/class/dmi/id/product_uuid"};
    std::string net = "/sys/class/net";
    std::vector<std::string> osRelease = {"/etc/os-release", "/usr/lib/os-release"};
    std::string cpuInfo = "/proc/cpuinfo";
};

// Serial of the first physical disk (sorted by kernel name, removable ones last), trimmed: from sysfs
// ("device/serial", "serial", the SCSI serial page) or udev's ID_SERIAL_SHORT; GetFirmwareId() when empty.
std::string GetDiskSerial(const MachinePaths& paths = {});
// Machine/firmware id, not the raw id: the machine id must not leave the machine, so this is an
// application-specific keyed hash of it (32 lower-case hex digits), stable for this machine. Empty when
// unreadable.
std::string GetFirmwareId(const MachinePaths& paths = {});
// First network adapter's address (physical adapters first, then by interface index; loopback and all-zero
// addresses skipped), 12 upper-case hex digits; empty when none.
std::string GetMacText(const MachinePaths& paths = {});
std::string FormatMacText(const unsigned char mac[6]);
// Windows names and codes for a reported major.minor version ("windows_7", 5; unknown: "windows_11pp", 0).
std::string OsNameForVersion(int major, int minor, int& code);
// On Linux: the distribution's name from os-release (PRETTY_NAME, else NAME and VERSION_ID, else the kernel
// name and release) with blanks and "#" replaced by "_"; code 0.
std::string GetOsName(int& code);
std::string GetOsName(int& code, const MachinePaths& paths);
std::string OsNameFromOsRelease(const std::string& osReleaseText);  // empty when it names nothing

// The native system information summarised by GetSystemSummary, with Windows' codes.
struct SystemInfo {
    int processorArchitecture = 0xFFFF;  // 0 x86, 5 ARM, 9 x64, 12 ARM64, 0xFFFF unknown
    int pageSize = 0;
    unsigned int activeProcessorMask = 0;  // online processors 0..31
    int numberOfProcessors = 0;
    int processorType = 0;          // 586 x86, 8664 x64, 0 otherwise
    int allocationGranularity = 0;  // the page size: mappings are placed at page granularity here
    int processorLevel = 0;         // x86: cpu family; ARM: architecture
    int processorRevision = 0;      // x86: model << 8 | stepping; ARM: variant << 8 | revision
};
SystemInfo GetNativeSystemInfo(const MachinePaths& paths = {});
// Fills the level and revision from /proc/cpuinfo text (first processor).
void ApplyCpuInfo(const std::string& cpuInfoText, SystemInfo& info);
// "%d-%d-%d-%d-%d-%d-%d-%d" in the order of the struct; the page size keeps its low 16 bits.
std::string FormatSystemSummary(const SystemInfo& info);
std::string GetSystemSummary();

void GetWorkAreaSize(int& width, int& height);
double GetDisplayScale();
// DuiLib dpi for a display: scale > 1.000001 gives int(scale * 96) and the trace "dpi =%d", otherwise the
// screen-width table.
int ChooseUiDpi(double scale, int screenWidth);
int ChooseUiDpi();  // from GetDisplayInfo()

// "%s#%d#%d#%s": OS name, work area width and height, system summary.
std::string GetDeviceDescription();
// "%s-%s": disk serial, adapter address.
std::string GetMachineKey(const MachinePaths& paths = {});

}  // namespace platform
