#include "testbed/snapshot_runner.h"

#include <cstring>

namespace testbed {

namespace {

// Memory is compared a page at a time, and a page that differs in blocks of
// COMPARE_BLOCK bytes; a run of differing blocks is one range, trimmed to
// its first and last differing byte. Code that lies in a differing block
// next to changed data is translated again, which costs time and nothing
// else.
constexpr uint32_t COMPARE_PAGE = 4096;
constexpr uint32_t COMPARE_BLOCK = 64;
static_assert(MEMORY_SIZE % COMPARE_PAGE == 0 && COMPARE_PAGE % COMPARE_BLOCK == 0,
              "memory is a whole number of pages, a page of blocks");

// An emulator runs at most this many programs. It crashed after about 6,500
// runs of GEOMCHK's fuzz corpus; opening one costs about what a short run
// does.
constexpr uint64_t RUNS_PER_EMULATOR = 256;

}  // namespace

SnapshotRunner::SnapshotRunner(const MzImage& exe, const EmulationOptions& options)
    : exe_(exe), options_(options), mapped_(MEMORY_SIZE, 0) {}

void SnapshotRunner::forget_changed_code(const uint8_t* next) {
    const uint8_t* last = mapped_.data();
    bool open = false;
    uint32_t first = 0, end = 0;
    auto close = [&] {
        if (open) emulator_->forget_code(first, end);
        open = false;
    };
    for (uint32_t page = 0; page < MEMORY_SIZE; page += COMPARE_PAGE) {
        if (std::memcmp(last + page, next + page, COMPARE_PAGE) == 0) {
            close();
            continue;
        }
        for (uint32_t at = page; at < page + COMPARE_PAGE; at += COMPARE_BLOCK) {
            if (std::memcmp(last + at, next + at, COMPARE_BLOCK) == 0) {
                close();
                continue;
            }
            if (!open) {
                first = at;
                while (last[first] == next[first]) ++first;
                open = true;
            }
            end = at + COMPARE_BLOCK;
            while (last[end - 1] == next[end - 1]) --end;
        }
    }
    close();
}

EmulationResult SnapshotRunner::run(SimulatedPc& pc) {
    if (!load_exe(pc, exe_)) return EmulationResult{};
    if (runs_ == RUNS_PER_EMULATOR) {
        emulator_.reset();
        runs_ = 0;
    }
    if (!emulator_) emulator_ = std::make_unique<ReusableEmulator>(mapped_.data(), options_);
    ++runs_;
    forget_changed_code(pc.memory());
    std::memcpy(mapped_.data(), pc.memory(), MEMORY_SIZE);
    pc.exchange_memory(mapped_);
    // Whatever happens, the machine gets its own buffer back with the memory
    // the run left, and the runner keeps the one the emulator works on.
    struct GiveBack {
        SimulatedPc& pc;
        std::vector<uint8_t>& mapped;
        ~GiveBack() {
            pc.exchange_memory(mapped);
            std::memcpy(pc.memory(), mapped.data(), MEMORY_SIZE);
        }
    } give_back{pc, mapped_};
    return emulator_->run_loaded(pc, exe_);
}

}  // namespace testbed
