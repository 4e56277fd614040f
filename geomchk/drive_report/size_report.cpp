#include "geomchk/drive_report/size_report.h"

#include "common/render.h"
#include "common/text_output.h"
#include "geomchk/bios_disk/ext_info.h"
#include "geomchk/drive_report/size_format.h"
#include "geomchk/run_control/settings.h"
#include "geomchk/run_control/trace.h"
#include "geomchk/sector_probing/hidden_search.h"

namespace {

// Each caption ends in the last column of the field below it.
constexpr char SIZE_HEADER[] = "   Total Sectors              Bytes             MiB         GiB      TiB";

void write_labelled(const char* label, const Text& value) {
    out_str(label);
    out_line(value);
}

void real_size_check(uint8_t drive) {
    trace("Real Size Check...");
    const int64_t reported = ext_info.total_sectors;
    const int64_t found = find_real_size(drive);
    if (found == reported) return;
    out_line("Real found size differs from reported by INT13h handler:");
    print_size_line(found);
    out_str("Delta = ");
    char delta[DELTA_LENGTH_MAX];
    out_chars(delta, static_cast<uint16_t>(put_delta(delta, found, reported) - delta));
    out_line(" Sector(s)");
}

}  // namespace

void print_size_line(int64_t total) {
    char line[SIZE_LINE_LENGTH_MAX];
    out_chars(line, static_cast<uint16_t>(put_size_line(line, total, ext_info.sector_size) - line));
    out_newline();
}

void report_size(uint8_t drive) {
    if ((ext_info.Ext_Flags & EXT_FLAG_GEOMETRY_VALID) != 0) {
        write_labelled("Cylinders: ", dec_text(ext_info.cylinders));
        write_labelled("Heads: ", dec_text(ext_info.heads));
        write_labelled("Sectors: ", dec_text(ext_info.sectors_per_track));
    }
    write_labelled("Sector Size: ", udec_text(ext_info.sector_size));
    out_line(SIZE_HEADER);
    print_size_line(ext_info.total_sectors);
    // Without a sector size there is nothing the search could compare.
    if (settings.hidden_search && ext_info.sector_size != 0) real_size_check(drive);
}
