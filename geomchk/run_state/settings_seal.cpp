#include "geomchk/run_state/settings.h"

namespace {

// The record as whole 32-bit words: three of them, so that the check
// after every BIOS disk call is a few word operations.
constexpr uint16_t RECORD_WORDS = sizeof(Settings) / sizeof(uint32_t);
static_assert(sizeof(Settings) % sizeof(uint32_t) == 0, "the settings are whole words");

struct RecordWords {
    uint32_t word[RECORD_WORDS];
};

// Kept in a file of their own, so that they lie apart from the settings.
// The copy is held complemented: the same bytes written over the settings
// and over the copy (a fill, a repeated record) never leave the two
// agreeing, so agreement alone shows that both hold the sealed values.
RecordWords inverted_copy;
uint16_t settings_sum;
bool sealed = false;

// Each of the record's bytes complemented from `from` into `to`.
void store_inverted(void* to, const void* from) {
    auto* out = static_cast<uint8_t*>(to);
    const auto* in = static_cast<const uint8_t*>(from);
    for (uint8_t i = 0; i < sizeof(Settings); ++i) out[i] = static_cast<uint8_t>(~in[i]);
}

uint32_t settings_word(uint16_t index) {
    uint32_t word;
    __builtin_memcpy(&word, reinterpret_cast<const uint8_t*>(&settings) + index * sizeof word, sizeof word);
    return word;
}

// True when every bit of the settings is the complement of the copy's.
// The words are read in place, and written out rather than looped over:
// no copy of the record and no loop count on the way.
static_assert(RECORD_WORDS == 3, "the agreement check below covers three words");
bool settings_agree_with_copy() {
    const uint32_t agreeing = (settings_word(0) ^ inverted_copy.word[0]) & (settings_word(1) ^ inverted_copy.word[1]) &
                              (settings_word(2) ^ inverted_copy.word[2]);
    return agreeing == ~uint32_t{0};
}

// Fletcher-16 over the bytes of the record, each taken XOR `mask` (FFh
// reads the complemented copy as the values it holds): a change of any
// byte, and two bytes swapped, change it. Computed only when the settings
// and the copy disagree, to tell which of them still holds the sealed
// values. The two sums are reduced modulo 255 once at the end (the same
// residues as a reduction after each byte); the record is small enough
// that they cannot overflow 16 bits on the way.
constexpr uint16_t RECORD_BYTES = sizeof(Settings);
static_assert(RECORD_BYTES * (RECORD_BYTES + 1) / 2 * 255 <= 0xFFFFu, "the running sums would overflow");

uint16_t sum_of(const void* record, uint8_t mask) {
    const auto* bytes = static_cast<const uint8_t*>(record);
    uint16_t low = 0;
    uint16_t high = 0;
    for (uint8_t i = 0; i < RECORD_BYTES; ++i) {
        low = static_cast<uint16_t>(low + (bytes[i] ^ mask));
        high = static_cast<uint16_t>(high + low);
    }
    return static_cast<uint16_t>(((high % 255) << 8) | (low % 255));
}

constexpr uint8_t AS_STORED = 0x00;
constexpr uint8_t COMPLEMENTED = 0xFF;

// The rare path, out of line so that the check after each call stays short.
__attribute__((noinline)) SettingsCheck repair_settings() {
    if (sum_of(&inverted_copy, COMPLEMENTED) == settings_sum) {
        store_inverted(&settings, &inverted_copy);
        return SettingsCheck::repaired;
    }
    if (sum_of(&settings, AS_STORED) == settings_sum) {
        store_inverted(&inverted_copy, &settings);
        return SettingsCheck::repaired;
    }
    return SettingsCheck::lost;
}

}  // namespace

void seal_settings() {
    store_inverted(&inverted_copy, &settings);
    settings_sum = sum_of(&settings, AS_STORED);
    sealed = true;
}

void unseal_settings() { sealed = false; }

SettingsCheck check_settings() {
    if (!sealed || settings_agree_with_copy()) return SettingsCheck::intact;
    return repair_settings();
}
