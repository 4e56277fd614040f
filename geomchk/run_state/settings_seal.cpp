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

RecordWords words_of(const Settings& s) {
    RecordWords w;
    __builtin_memcpy(&w, &s, sizeof w);
    return w;
}

RecordWords inverted(const RecordWords& w) {
    RecordWords result;
    for (uint16_t i = 0; i < RECORD_WORDS; ++i) result.word[i] = ~w.word[i];
    return result;
}

Settings settings_of(const RecordWords& w) {
    Settings s;
    __builtin_memcpy(&s, &w, sizeof s);
    return s;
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

// Fletcher-16 over the bytes of the record: a change of any byte, and two
// bytes swapped, change it. Computed only when the settings and the copy
// disagree, to tell which of them still holds the sealed values. The two
// sums are reduced modulo 255 once at the end (the same residues as a
// reduction after each byte); the record is small enough that they cannot
// overflow on the way.
constexpr uint32_t RECORD_BYTES = sizeof(Settings);
static_assert(RECORD_BYTES * (RECORD_BYTES + 1) / 2 * 255 <= 0xFFFFFFFFu, "the running sums would overflow");

uint16_t sum_of(const Settings& s) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&s);
    uint32_t low = 0;
    uint32_t high = 0;
    for (uint16_t i = 0; i < RECORD_BYTES; ++i) {
        low += bytes[i];
        high += low;
    }
    return static_cast<uint16_t>(((high % 255) << 8) | (low % 255));
}

// The rare path, out of line so that the check after each call stays short.
__attribute__((noinline)) SettingsCheck repair_settings() {
    const Settings copy = settings_of(inverted(inverted_copy));
    if (sum_of(copy) == settings_sum) {
        settings = copy;
        return SettingsCheck::repaired;
    }
    if (sum_of(settings) == settings_sum) {
        inverted_copy = inverted(words_of(settings));
        return SettingsCheck::repaired;
    }
    return SettingsCheck::lost;
}

}  // namespace

void seal_settings() {
    inverted_copy = inverted(words_of(settings));
    settings_sum = sum_of(settings);
    sealed = true;
}

void unseal_settings() { sealed = false; }

SettingsCheck check_settings() {
    if (!sealed || settings_agree_with_copy()) return SettingsCheck::intact;
    return repair_settings();
}
