// FDPTVIEW: dumps the fixed-disk parameter tables behind INT 41h and INT 46h.
#include "common/text_output.h"
#include "fdptview/table_dump.h"

extern "C" void fdptview_main() {
    output_open();
    view_tables();
    end_program(0);
}
