// exe_info: how much memory a DOS EXE asks DOS for, one line per file,
// from the MZ parser of the emulated runner (testbed::parse_mz):
//
//   NAME bytes=N paragraphs=P
//
// NAME is the file name without folder and extension, N the file size, P
// the memory block DOS gives the program: the PSP (10h paragraphs), the
// load module rounded up to whole paragraphs and the minimum allocation.
// The EXEs of this project set maximum = minimum allocation, so P is exact.
// With --detail the line goes on with load=, min=, max= (decimal) and
// cs:ip=, ss:sp= (hexadecimal, from the header).
//
// Usage: exe_info [--detail] FILE.EXE...   Exit status 1 when a file is
// missing or not an EXE the runner would load, 2 on a bad command line.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "testbed/emulator.h"

int main(int argc, char** argv) {
    int first = 1;
    bool detail = false;
    if (argc > 1 && std::string(argv[1]) == "--detail") {
        detail = true;
        first = 2;
    }
    if (first >= argc) {
        std::fprintf(stderr, "usage: exe_info [--detail] FILE.EXE...\n");
        return 2;
    }
    int status = 0;
    for (int i = first; i < argc; ++i) {
        const std::string path = argv[i];
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "exe_info: %s: no such file\n", path.c_str());
            status = 1;
            continue;
        }
        const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        testbed::MzImage image;
        std::string error;
        if (!testbed::parse_mz(file, image, error)) {
            std::fprintf(stderr, "exe_info: %s: %s\n", path.c_str(), error.c_str());
            status = 1;
            continue;
        }
        std::string name = path.substr(path.find_last_of('/') + 1);
        name = name.substr(0, name.find_last_of('.'));
        std::printf("%s bytes=%zu paragraphs=%u", name.c_str(), file.size(), image.block_paragraphs());
        if (detail) {
            std::printf(" load=%u min=%u max=%u cs:ip=%04X:%04X ss:sp=%04X:%04X", image.load_paragraphs(),
                        image.min_alloc, image.max_alloc, image.cs, image.ip, image.ss, image.sp);
        }
        std::printf("\n");
    }
    return status;
}
