#include "geomchk/drive_report/edd_version.h"

namespace {

struct VersionName {
    uint8_t version;
    char name[4];
};

// The versions of the Enhanced Disk Drive extensions that BIOSes report.
constexpr VersionName VERSION_NAMES[] = {
    {0x01, "1.x"},
    {0x20, "2.0"},
    {0x21, "2.1"},
    {0x30, "3.0"},
};

}  // namespace

const char* edd_version_name(uint8_t version) {
    for (const VersionName& entry : VERSION_NAMES) {
        if (entry.version == version) return entry.name;
    }
    return "Unknown";
}
