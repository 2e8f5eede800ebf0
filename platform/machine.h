#pragma once
// Facts about this machine sent to the service and used for UI scaling, from the nearest Linux equivalents.

#include <memory>
#include <string>

namespace platform {

// Filled by the UI layer once a display exists; without one the defaults below hold.
class DisplayInfo {
public:
    virtual ~DisplayInfo() = default;
    virtual int WorkAreaWidth() const = 0;   // default 1920
    virtual int WorkAreaHeight() const = 0;  // default 1040
    virtual int ScreenWidth() const = 0;     // default 1920
    virtual double DisplayScale() const = 0; // logical dpi / 96; default 1.0
};
void SetDisplayInfo(std::shared_ptr<DisplayInfo> info);  // nullptr restores the defaults
std::shared_ptr<DisplayInfo> GetDisplayInfo();

std::string GetDiskSerial();     // first physical disk's serial, trimmed; GetFirmwareId() when empty
std::string GetFirmwareId();     // machine/firmware id; empty when unreadable
std::string GetMacText();        // first adapter's address, 12 upper-case hex digits; empty when none
std::string FormatMacText(const unsigned char mac[6]);
std::string GetOsName(int& code);
std::string GetSystemSummary();  // "%d-%d-%d-%d-%d-%d-%d-%d"
void GetWorkAreaSize(int& width, int& height);
double GetDisplayScale();
// DuiLib dpi for a display: scale > 1.000001 gives int(scale * 96) and the trace "dpi =%d", otherwise the
// screen-width table.
int ChooseUiDpi(double scale, int screenWidth);
int ChooseUiDpi();  // from GetDisplayInfo()

// "%s#%d#%d#%s": OS name, work area width and height, system summary.
std::string GetDeviceDescription();
// "%s-%s": disk serial, adapter address.
std::string GetMachineKey();

}  // namespace platform
