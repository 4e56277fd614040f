#include "geomchk/drive_report/size_report.h"

#include "common/render.h"
#include "common/text_output.h"
#include "geomchk/bios_disk/ext_info.h"
#include "geomchk/drive_report/size_format.h"
#include "geomchk/run_state/settings.h"
#include "geomchk/run_state/trace.h"
#include "geomchk/sector_probing/hidden_search.h"

namespace {

// Each caption ends in the last column of the field below it.
constexpr char SIZE_HEADER[] = "   Total Sectors              Bytes             MiB         GiB      TiB";

// Out of line: the DOS build would otherwise copy it into each of the
// four lines, which costs more than the call.
__attribute__((noinline)) void write_count(const char* label, int32_t value) {
    out_str(label);
    out_line(dec_text(value));
}

// Out of line, so that its buffer stays out of the frame of the search
// the build inlines into report_size.
__attribute__((noinline)) void write_delta(int64_t found, int64_t reported) {
    out_str("Delta = ");
    char delta[DELTA_LENGTH_MAX];
    out_chars(delta, static_cast<uint16_t>(put_delta(delta, found, reported) - delta));
    out_line(" Sector(s)");
}

void real_size_check(uint8_t drive) {
    trace_check("Real Size");
    const int64_t reported = ext_info.total_sectors;
    const int64_t found = find_real_size(drive);
    if (found == reported) return;
    out_line("Real found size differs from reported by INT13h handler:");
    print_size_line(found);
    write_delta(found, reported);
}

}  // namespace

void print_size_line(int64_t total) {
    char line[SIZE_LINE_LENGTH_MAX];
    out_chars(line, static_cast<uint16_t>(put_size_line(line, total, ext_info.sector_size) - line));
    out_newline();
}

void report_size(uint8_t drive) {
    if ((ext_info.Ext_Flags & EXT_FLAG_GEOMETRY_VALID) != 0) {
        write_count("Cylinders: ", ext_info.cylinders);
        write_count("Heads: ", ext_info.heads);
        write_count("Sectors: ", ext_info.sectors_per_track);
    }
    write_count("Sector Size: ", ext_info.sector_size);
    out_line(SIZE_HEADER);
    print_size_line(ext_info.total_sectors);
    // Without a sector size there is nothing the search could compare.
    if (settings.hidden_search && ext_info.sector_size != 0) real_size_check(drive);
}
