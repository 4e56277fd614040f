// pcsim's own command line: every mistake in it is a runner error (exit
// 125 with a "pcsim: " line on standard error), never a crash of pcsim.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "tests/support/pcsim_run.h"

namespace {

struct Outcome {
    int status = -1;  // exit code, or -1 when pcsim did not exit normally
    std::string err;
};

// Runs pcsim with ARGS (shell words, quoted by the caller) and keeps its
// exit status and standard error.
Outcome pcsim(const std::string& args) {
    const std::string command = std::string(PCSIM_PATH) + " " + args + " 2>&1 >/dev/null";
    Outcome o;
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return o;
    char buffer[512];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) o.err.append(buffer, n);
    const int status = pclose(p);
    if (WIFEXITED(status)) o.status = WEXITSTATUS(status);
    return o;
}

TEST(PcsimCommandLine, MistakesAreRunnerErrors) {
    const std::string machine = "--machine " + testsupport::source_path("tests/scenarios/fdptview/consistent_pair.json");
    const char* cases[] = {
        "--emulate --pretend-cpu abc",
        "--emulate --pretend-cpu 12abc",
        "--emulate --pretend-cpu 386",
        "--emulate --pretend-cpu",
        "--emulate --instruction-limit abc",
        "--emulate --instruction-limit -1",
        "--emulate --instruction-limit 99999999999999999999999",
        "--emulate --instruction-limit ''",
        "--no-such-option",
        "--pretend-cpu 86",
    };
    for (const char* c : cases) {
        SCOPED_TRACE(c);
        Outcome o = pcsim(machine + " " + c + " fdptview");
        EXPECT_EQ(o.status, 125);
        EXPECT_EQ(o.err.rfind("pcsim: ", 0), 0u) << o.err;
    }
    // The same options, well formed, run: on a pretended 286 the program
    // says it needs a 386 and exits 2.
    EXPECT_EQ(pcsim(machine + " --emulate --pretend-cpu 286 --instruction-limit 0 fdptview").status, 2);
    EXPECT_EQ(pcsim(machine + " --emulate --instruction-limit 18446744073709551615 fdptview").status, 0);
}

}  // namespace
