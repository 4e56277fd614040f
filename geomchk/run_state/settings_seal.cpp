#include "geomchk/run_state/settings.h"

namespace {

// Kept in a file of their own, so that they lie apart from the settings.
Settings settings_copy;
uint16_t settings_sum;
bool sealed = false;

// Fletcher-16 over the bytes of the record: a change of any byte, and two
// bytes swapped, change it. It runs after every BIOS disk call, so the two
// sums are reduced modulo 255 once at the end (the same residues as a
// reduction after each byte); the record is small enough that they cannot
// overflow on the way.
constexpr uint32_t RECORD_BYTES = sizeof(Settings);
static_assert(RECORD_BYTES * (RECORD_BYTES + 1) / 2 * 255 <= 0xFFFFFFFFu, "the running sums would overflow");

uint16_t sum_of(const Settings& s) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&s);
    uint32_t low = 0;
    uint32_t high = 0;
    // Unrolled: the loop's own count and jump would cost as much as the sums.
#pragma GCC unroll 16
    for (uint16_t i = 0; i < RECORD_BYTES; ++i) {
        low += bytes[i];
        high += low;
    }
    return static_cast<uint16_t>(((high % 255) << 8) | (low % 255));
}

bool same(const Settings& a, const Settings& b) {
    return __builtin_memcmp(&a, &b, sizeof(Settings)) == 0;
}

}  // namespace

void seal_settings() {
    __builtin_memcpy(&settings_copy, &settings, sizeof(Settings));
    settings_sum = sum_of(settings);
    sealed = true;
}

void unseal_settings() { sealed = false; }

SettingsCheck check_settings() {
    if (!sealed) return SettingsCheck::intact;
    const bool settings_good = sum_of(settings) == settings_sum;
    if (settings_good && same(settings, settings_copy)) return SettingsCheck::intact;
    if (sum_of(settings_copy) == settings_sum) {
        __builtin_memcpy(&settings, &settings_copy, sizeof(Settings));
        return SettingsCheck::repaired;
    }
    if (settings_good) {
        __builtin_memcpy(&settings_copy, &settings, sizeof(Settings));
        return SettingsCheck::repaired;
    }
    return SettingsCheck::lost;
}
