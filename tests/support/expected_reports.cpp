/*
 * Parses the list of expected reports into one static vector on first use and answers lookups from
 * it. The report files themselves are read from disk at each text() call. The vector is not
 * changed after loading, so the references and pointers handed out stay valid for the rest of the
 * run.
 */
#include "tests/support/expected_reports.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tests/support/pcsim_run.h"

namespace testsupport {

namespace {

std::vector<ExpectedReport> load() {
    const std::string list = source_path("tests/expected/reports.txt");
    std::ifstream in(list);
    if (!in) throw std::runtime_error("cannot read " + list);
    std::vector<ExpectedReport> all;
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        // Blank and comment lines count too, so the number in an error message is the line's place
        // in the file.
        ++number;
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        ExpectedReport e;
        std::string int13;
        if (!(words >> e.setup >> e.where >> e.file >> int13 >> e.program) ||
            (e.where != "both" && e.where != "real" && e.where != "sim") ||
            (e.program != "geomchk" && e.program != "fdptview")) {
            throw std::runtime_error(list + ":" + std::to_string(number) + ": malformed line");
        }
        if (int13 != "none") {
            std::istringstream functions(int13);
            // The numbers are hexadecimal: "02,08,15" gives {2, 8, 21}.
            for (std::string f; std::getline(functions, f, ',');) e.int13.insert(std::stoi(f, nullptr, 16));
        }
        for (std::string a; words >> a;) e.args.push_back(a);
        all.push_back(e);
    }
    return all;
}

}  // namespace

std::string ExpectedReport::name() const {
    std::string n = setup + ": " + program;
    for (const auto& a : args) n += " " + a;
    return n;
}

std::string ExpectedReport::text() const {
    const std::string path = source_path("tests/expected/" + file);
    // Binary mode keeps each CR LF as stored, for a byte-for-byte comparison.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

const std::vector<ExpectedReport>& expected_reports() {
    // If load() throws, the static stays uninitialised and the next call reads the list again.
    static const std::vector<ExpectedReport> all = load();
    return all;
}

const ExpectedReport* find_expected_report(const std::string& setup, const std::string& program,
                                           const std::vector<std::string>& args) {
    for (const ExpectedReport& e : expected_reports()) {
        // Arguments must match in number and order; of duplicate entries the first wins.
        if (e.setup == setup && e.program == program && e.args == args) return &e;
    }
    return nullptr;
}

std::string report_from_drive(const std::string& report, int drive) {
    char header[32];
    // Drive 128 gives "Drive #128 (80h)".
    std::snprintf(header, sizeof header, "\r\nDrive #%d (%02Xh)\r\n", drive, drive);
    const size_t at = report.find(header);
    return at == std::string::npos ? std::string() : report.substr(at);
}

}  // namespace testsupport
