// The sealed settings: after a seal, any change a BIOS handler makes to the
// record (one byte, a fill over all of it) is found by the next check and
// undone from the sealed copy, and the check after that finds them intact.
#include <gtest/gtest.h>

#include <cstring>

#include "geomchk/run_state/settings.h"
#include "tests/support/run_state.h"

namespace {

Settings sample_settings() {
    Settings s{};
    s.hidden_search = true;
    s.debug_mode = true;
    s.read_test = true;
    s.read_count = 300;
    s.read_buffer = make_far(0x1234, 0x0008);
    return s;
}

bool same_bytes(const Settings& a, const Settings& b) { return std::memcmp(&a, &b, sizeof(Settings)) == 0; }

TEST(SettingsSeal, AnyChangeIsRepairedOnce) {
    struct Case {
        const char* what;
        void (*change)(Settings&);
    };
    const Case cases[] = {
        {"a flag", [](Settings& s) { s.linear_search = true; }},
        {"the read count", [](Settings& s) { s.read_count = 0; }},
        {"the buffer's segment", [](Settings& s) { s.read_buffer.segment = 0; }},
        {"all zero", [](Settings& s) { std::memset(&s, 0x00, sizeof s); }},
        {"all FFh", [](Settings& s) { std::memset(&s, 0xFF, sizeof s); }},
        {"the guard fill", [](Settings& s) { std::memset(&s, 0xE7, sizeof s); }},
        {"each byte complemented", [](Settings& s) {
             auto* bytes = reinterpret_cast<uint8_t*>(&s);
             for (size_t i = 0; i < sizeof s; ++i) bytes[i] = static_cast<uint8_t>(~bytes[i]);
         }},
    };
    for (const Case& c : cases) {
        testsupport::reset_run_state();
        settings = sample_settings();
        seal_settings();
        EXPECT_EQ(check_settings(), SettingsCheck::intact) << c.what;
        c.change(settings);
        EXPECT_EQ(check_settings(), SettingsCheck::repaired) << c.what;
        EXPECT_TRUE(same_bytes(settings, sample_settings())) << c.what;
        EXPECT_EQ(check_settings(), SettingsCheck::intact) << c.what;
        unseal_settings();
    }
}

TEST(SettingsSeal, EveryByteOfTheRecordIsWatched) {
    for (size_t at = 0; at < sizeof(Settings); ++at) {
        for (uint8_t flip : {uint8_t{0x01}, uint8_t{0x80}, uint8_t{0xFF}}) {
            testsupport::reset_run_state();
            settings = sample_settings();
            seal_settings();
            reinterpret_cast<uint8_t*>(&settings)[at] ^= flip;
            EXPECT_EQ(check_settings(), SettingsCheck::repaired) << "byte " << at << " ^ " << int{flip};
            EXPECT_TRUE(same_bytes(settings, sample_settings())) << "byte " << at;
            unseal_settings();
        }
    }
}

TEST(SettingsSeal, UnsealedSettingsAreNotChecked) {
    testsupport::reset_run_state();
    settings = sample_settings();
    seal_settings();
    unseal_settings();
    settings.read_count = 7;  // the command line sets them while unsealed
    EXPECT_EQ(check_settings(), SettingsCheck::intact);
    EXPECT_EQ(settings.read_count, 7);
    // A new seal takes the values as they are then.
    seal_settings();
    EXPECT_EQ(check_settings(), SettingsCheck::intact);
    settings.read_count = 9;
    EXPECT_EQ(check_settings(), SettingsCheck::repaired);
    EXPECT_EQ(settings.read_count, 7);
    unseal_settings();
}

}  // namespace
