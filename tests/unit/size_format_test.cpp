// The numbers of the size line and the Delta of the Real Size Check.
//
// Expected lines come from two sources: literal lines worked out by hand
// or with exact decimal arithmetic outside the program, and an exact
// decimal model in this file (128-bit products, then repeated halving of
// a decimal digit string, then rounding on digit strings), which shares
// nothing with the limb arithmetic of the code under test.
#include "geomchk/drive_report/size_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// The texts as strings; the buffers are as large as the header promises
// to need, so that a write past that room shows under the sanitizers.
std::string size_line_text(int64_t total, uint16_t sector_size) {
    char line[SIZE_LINE_LENGTH_MAX];
    return std::string(line, put_size_line(line, total, sector_size));
}

std::string fixed_point_text(const ExactBinary& value, uint8_t width, uint8_t decimals) {
    std::vector<char> text(std::max<size_t>(width, fixed_point_length_max(decimals)));
    return std::string(text.data(), put_fixed_point(text.data(), value, FixedPointShape{width, decimals}));
}

std::string delta_text(int64_t found, int64_t reported) {
    char delta[DELTA_LENGTH_MAX];
    return std::string(delta, put_delta(delta, found, reported));
}

// ---- Exact decimal model -------------------------------------------------

using Int128 = __int128;
using UInt128 = unsigned __int128;

struct DecimalValue {
    bool negative;
    std::string integer;   // at least one digit
    std::string fraction;  // possibly empty
};

std::string decimal_digits(UInt128 magnitude) {
    if (magnitude == 0) return "0";
    std::string reversed;
    while (magnitude != 0) {
        reversed.push_back(static_cast<char>('0' + static_cast<int>(magnitude % 10)));
        magnitude /= 10;
    }
    return std::string(reversed.rbegin(), reversed.rend());
}

// numerator / 2^power, by halving the decimal digit string `power` times.
DecimalValue exact_quotient(Int128 numerator, int power) {
    DecimalValue v{numerator < 0, decimal_digits(numerator < 0 ? UInt128(-numerator) : UInt128(numerator)), ""};
    for (int step = 0; step < power; ++step) {
        std::string digits = v.integer + v.fraction;
        std::string halved;
        int carry = 0;
        for (char c : digits) {
            const int current = carry * 10 + (c - '0');
            halved.push_back(static_cast<char>('0' + current / 2));
            carry = current % 2;
        }
        if (carry != 0) halved.push_back('5');
        v.integer = halved.substr(0, v.integer.size());
        v.fraction = halved.substr(v.integer.size());
    }
    return v;
}

// Adds one to a digit string; may grow it by a leading 1.
std::string plus_one(std::string digits) {
    size_t pos = digits.size();
    while (pos > 0 && digits[pos - 1] == '9') digits[--pos] = '0';
    if (pos == 0) return "1" + digits;
    ++digits[pos - 1];
    return digits;
}

std::string render_model(const DecimalValue& v, size_t width, int decimals) {
    // The value is 0.significant x 10^point_shift.
    std::string significant = v.integer + v.fraction;
    long point_shift = static_cast<long>(v.integer.size());
    const size_t leading = significant.find_first_not_of('0');
    if (leading == std::string::npos) {
        significant.clear();
    } else {
        significant.erase(0, leading);
        point_shift -= static_cast<long>(leading);
    }
    // Keep 18 significant digits, ties to even.
    if (significant.size() > 18) {
        std::string kept = significant.substr(0, 18);
        std::string rest = significant.substr(18);
        rest.erase(rest.find_last_not_of('0') + 1);
        const bool above_half = !rest.empty() && (rest[0] > '5' || (rest[0] == '5' && rest.size() > 1));
        const bool tie = rest == "5";
        const bool odd = ((kept.back() - '0') % 2) != 0;
        if (above_half || (tie && odd)) {
            const std::string grown = plus_one(kept);
            if (grown.size() > kept.size()) ++point_shift;
            kept = grown;
        }
        significant = kept;
    }
    // Scaled integer R = value x 10^decimals, rounded half up.
    std::string scaled;
    const long exponent = point_shift + decimals - static_cast<long>(significant.size());
    if (significant.empty()) {
        scaled = "0";
    } else if (exponent >= 0) {
        scaled = significant + std::string(static_cast<size_t>(exponent), '0');
    } else {
        const long keep = static_cast<long>(significant.size()) + exponent;
        const char first_dropped = keep >= 0 ? significant[static_cast<size_t>(keep)] : '0';
        scaled = keep > 0 ? significant.substr(0, static_cast<size_t>(keep)) : "0";
        if (first_dropped >= '5') scaled = plus_one(scaled);
    }
    scaled.erase(0, std::min(scaled.find_first_not_of('0'), scaled.size() - 1));
    if (scaled.size() < static_cast<size_t>(decimals) + 1) {
        scaled.insert(0, static_cast<size_t>(decimals) + 1 - scaled.size(), '0');
    }
    std::string text = scaled.substr(0, scaled.size() - decimals);
    if (decimals > 0) text += "." + scaled.substr(scaled.size() - decimals);
    if (v.negative) text.insert(0, "-");
    if (text.size() < width) text.insert(0, width - text.size(), ' ');
    return text;
}

std::string model_size_line(int64_t total, uint16_t sector_size) {
    const Int128 bytes = Int128(total) * sector_size;
    return " " + render_model(exact_quotient(total, 0), 15, 0) +    //
           " " + render_model(exact_quotient(bytes, 0), 18, 0) +    //
           " " + render_model(exact_quotient(bytes, 20), 15, 2) +   //
           " " + render_model(exact_quotient(bytes, 30), 11, 1) +   //
           " " + render_model(exact_quotient(bytes, 40), 8, 1);
}

// The model itself must reproduce the lines worked out by hand.
TEST(SizeLineModel, ReproducesHandWorkedLines) {
    EXPECT_EQ(model_size_line(16450560, 512),
              "        16450560         8422686720         8032.50         7.8      0.0");
    EXPECT_EQ(model_size_line(-1, 512),
              "              -1               -512           -0.00        -0.0     -0.0");
    EXPECT_EQ(model_size_line(1000000000000000015, 1).substr(0, 20), " 1000000000000000020");
}

// ---- Literal lines -------------------------------------------------------

struct LineCase {
    int64_t total;
    uint16_t sector_size;
    const char* expected;
};

TEST(SizeLine, KnownLines) {
    const LineCase cases[] = {
        {16450560, 512, "        16450560         8422686720         8032.50         7.8      0.0"},
        {256, 512, "             256             131072            0.13         0.0      0.0"},
        {524288, 512, "          524288          268435456          256.00         0.3      0.0"},
        {4294967296, 4096, "      4294967296     17592186044416     16777216.00     16384.0     16.0"},
        {0, 512, "               0                  0            0.00         0.0      0.0"},
        {0, 0, "               0                  0            0.00         0.0      0.0"},
        {-1, 512, "              -1               -512           -0.00        -0.0     -0.0"},
        // Sector size 0: only the total keeps its sign.
        {-5, 0, "              -5                  0            0.00         0.0      0.0"},
        // A fraction that rounds up into the integer part.
        {1048575, 1, "         1048575            1048575            1.00         0.0      0.0"},
        {999999999999999, 1, " 999999999999999    999999999999999    953674316.41    931322.6    909.5"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(size_line_text(c.total, c.sector_size), c.expected)
            << c.total << " x " << c.sector_size;
    }
}

TEST(SizeLine, LongValuesWidenTheirFieldsAndShiftTheRest) {
    const LineCase cases[] = {
        {1000000000000000, 1, " 1000000000000000   1000000000000000    953674316.41    931322.6    909.5"},
        {-1000000000000000, 512,
         " -1000000000000000 -512000000000000000 -488281250000.00 -476837158.2 -465661.3"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(size_line_text(c.total, c.sector_size), c.expected)
            << c.total << " x " << c.sector_size;
    }
}

// Integer digits past the 18th significant one print as 0, and the 18th
// digit is rounded to nearest with ties to even.
TEST(SizeLine, KeepsEighteenSignificantDigits) {
    const LineCase cases[] = {
        // 100000000000000000|5: tie, even digit stays.
        {1000000000000000005, 1, " 1000000000000000000 1000000000000000000 953674316406.25 931322574.6 909494.7"},
        // ...01|5: tie, odd digit rounds up.
        {1000000000000000015, 1, " 1000000000000000020 1000000000000000020 953674316406.25 931322574.6 909494.7"},
        // ...02|5: tie, even digit stays.
        {1000000000000000025, 0, " 1000000000000000020                  0            0.00         0.0      0.0"},
        {INT64_MAX, 0, " 9223372036854775810                  0            0.00         0.0      0.0"},
        {INT64_MIN, 0, " -9223372036854775810                  0            0.00         0.0      0.0"},
        // 80-bit products: 24 integer digits.
        {INT64_MAX, 65535,
         " 9223372036854775810 604453686435277733000000 576451956210401280.00 562941363486720.0 549747425280.0"},
        {INT64_MIN, 65535,
         " -9223372036854775810 -604453686435277733000000 -576451956210401280.00 -562941363486720.0 "
         "-549747425280.0"},
        // 99999999999999999950: rounding carries into a 21st digit.
        {1999999999999999999, 50,
         " 2000000000000000000 100000000000000000000 95367431640625.00 93132257461.5 90949470.2"},
        // MiB 1234567890123456.125 and .375: the 19th digit is an exact half.
        {2528395038972838144, 512,
         " 2528395038972838140 1294538259954093130000 1234567890123456.12 1205632705198.7 1177375688.7"},
        {2528395038972838656, 512,
         " 2528395038972838660 1294538259954093390000 1234567890123456.38 1205632705198.7 1177375688.7"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(size_line_text(c.total, c.sector_size), c.expected)
            << c.total << " x " << c.sector_size;
    }
}

// The decimals are rounded from the 18-digit value, not from the exact
// one: in each line one field ends one unit higher than the exact value
// rounded directly would give (MiB ...006.08, GiB ...511.9, TiB ...630.4,
// MiB ...436.66).
TEST(SizeLine, RoundsDecimalsFromTheEighteenDigitValue) {
    const LineCase cases[] = {
        {124607075692556462, 512,
         " 124607075692556462 63798822754588908500 60843298678006.09 59417283865.2 58024691.3"},
        {210605404348900966, 512,
         " 210605404348900966 107829967026637295000 102834670092236.80 100424482512.0 98070783.7"},
        {1185247104024007068, 65535,
         " 1185247104024007070 77675168962213303200000 74076813661778739.20 72340638341580.8 70645154630.5"},
        {27948479872148439, 1, " 27948479872148439  27948479872148439  26653747436.67  26029050.2  25419.0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(size_line_text(c.total, c.sector_size), c.expected)
            << c.total << " x " << c.sector_size;
    }
}

// ---- Wide table against the model -----------------------------------------

std::vector<int64_t> table_totals() {
    std::vector<int64_t> totals = {
        0,
        1,
        2,
        3,
        255,
        256,
        511,
        512,
        1023,
        1024,
        2047,
        2048,
        (1 << 20) - 1,
        1 << 20,
        (1 << 20) + 1,
        16450560,
        524288,
        1000000,
        INT32_MAX,
        int64_t{1} << 31,
        (int64_t{1} << 32) - 1,
        int64_t{1} << 32,
        (int64_t{1} << 32) + 1,
        (int64_t{1} << 40) - 1,
        int64_t{1} << 40,
        999999999999999,
        1000000000000000,
        int64_t{1} << 53,
        (int64_t{1} << 53) + 1,
        99999999999999999,
        999999999999999999,
        1000000000000000000,
        1000000000000000001,
        int64_t{1} << 62,
        INT64_MAX - 1,
        INT64_MAX,
    };
    // Deterministic spread over every magnitude.
    uint64_t state = 0x2545F4914F6CDD1Dull;
    for (int bits = 1; bits <= 63; ++bits) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        totals.push_back(static_cast<int64_t>(state >> (64 - bits)));
    }
    const size_t positive_count = totals.size();
    for (size_t i = 0; i < positive_count; ++i) {
        if (totals[i] != 0) totals.push_back(-totals[i]);
    }
    totals.push_back(INT64_MIN);
    totals.push_back(INT64_MIN + 1);
    return totals;
}

TEST(SizeLine, MatchesExactDecimalModelOverTotalsAndSectorSizes) {
    const uint16_t sector_sizes[] = {0, 1, 2, 255, 256, 511, 512, 520, 2048, 4096, 32768, 65535};
    for (int64_t total : table_totals()) {
        for (uint16_t size : sector_sizes) {
            ASSERT_EQ(size_line_text(total, size), model_size_line(total, size))
                << total << " x " << size;
        }
    }
}

// ---- Fixed-point rendering of single values ---------------------------------

ExactBinary scaled(int64_t count, uint16_t size, uint8_t fraction_bits) {
    ExactBinary value = exact_product(count, size);
    value.fraction_bits = fraction_bits;
    return value;
}

TEST(FixedPoint, WidthDecimalsAndSign) {
    const struct {
        ExactBinary value;
        uint8_t width;
        uint8_t decimals;
        const char* expected;
    } cases[] = {
        {exact_from_int64(0), 0, 0, "0"},
        {exact_from_int64(0), 1, 3, "0.000"},
        {exact_from_int64(42), 6, 0, "    42"},
        {exact_from_int64(42), 6, 2, " 42.00"},
        {exact_from_int64(-42), 2, 0, "-42"},
        // 1/8: 0.125 rounds away from zero at each width.
        {scaled(1, 1, 3), 1, 2, "0.13"},
        {scaled(-1, 1, 3), 1, 2, "-0.13"},
        {scaled(1, 1, 3), 1, 1, "0.1"},
        {scaled(1, 1, 3), 1, 3, "0.125"},
        {scaled(1, 1, 3), 1, 5, "0.12500"},
        {scaled(1, 1, 3), 1, 0, "0"},
        // 1/2 with no decimals.
        {scaled(1, 1, 1), 1, 0, "1"},
        {scaled(-1, 1, 1), 1, 0, "-1"},
        {scaled(3, 1, 1), 1, 0, "2"},
        // 2^-40: 0.0000000000009094947017729282379150390625, below every
        // printed decimal; the sign stays.
        {scaled(1, 1, 40), 1, 1, "0.0"},
        {scaled(-1, 1, 40), 4, 2, "-0.00"},
        {scaled(-1, 1, 40), 1, 0, "-0"},
        // 2^-40 has 28 significant digits: the 18-digit value is
        // 0.000000000000909494701772928238.
        {scaled(1, 1, 40), 1, 30, "0.000000000000909494701772928238"},
        // A set sign on a zero magnitude prints no minus.
        {ExactBinary{true, {0, 0, 0, 0, 0}, 20}, 1, 2, "0.00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fixed_point_text(c.value, c.width, c.decimals), c.expected)
            << "width " << int(c.width) << " decimals " << int(c.decimals);
    }
}

// The largest magnitude five limbs hold, 2^80 - 1 (beyond any product of
// a sector count and size), over every unit and up to the most decimals:
// the longest texts there are, written into buffers of exactly the room
// the header promises to need.
TEST(FixedPoint, LargestMagnitudeMatchesTheModel) {
    const Int128 largest = (Int128(1) << 80) - 1;
    for (bool negative : {false, true}) {
        for (uint8_t fraction_bits : {0, 1, 20, 30, 39, 40}) {
            for (uint8_t decimals : {0, 1, 2, 18, 40}) {
                const ExactBinary value{negative, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, fraction_bits};
                EXPECT_EQ(fixed_point_text(value, 1, decimals),
                          render_model(exact_quotient(negative ? -largest : largest, fraction_bits), 1, decimals))
                    << "negative " << negative << " fraction bits " << int(fraction_bits) << " decimals "
                    << int(decimals);
            }
        }
    }
}

// Past MAX_FRACTION_BITS, fraction bits and decimals are taken as the
// maximum: no more digits are read or written than there is room for.
TEST(FixedPoint, UnitsAndDecimalsPastTheMaximumAreTheMaximum) {
    for (uint8_t beyond : {41, 64, 255}) {
        const ExactBinary value{true, {0x1234, 0x5678, 0x9ABC, 0xDEF0, 0x7FFF}, beyond};
        ExactBinary at_maximum = value;
        at_maximum.fraction_bits = MAX_FRACTION_BITS;
        EXPECT_EQ(fixed_point_text(value, 1, beyond), fixed_point_text(at_maximum, 1, MAX_FRACTION_BITS))
            << int(beyond);
    }
}

TEST(FixedPoint, ProductNeverWraps) {
    const ExactBinary value = exact_product(INT64_MIN, 65535);
    EXPECT_TRUE(value.negative);
    // 2^63 x 65535 = 7FFF8000 0000 0000 0000h.
    const uint16_t expected[EXACT_LIMBS] = {0x0000, 0x0000, 0x0000, 0x8000, 0x7FFF};
    for (int i = 0; i < EXACT_LIMBS; ++i) EXPECT_EQ(value.limbs[i], expected[i]) << i;
    EXPECT_FALSE(exact_product(-7, 0).negative);
}

// ---- Delta ---------------------------------------------------------------

TEST(Delta, SignedDifferenceWithoutPadding) {
    const struct {
        int64_t found;
        int64_t reported;
        const char* expected;
    } cases[] = {
        {16452608, 16450560, "2048"},
        {16450559, 16450560, "-1"},
        {5, 5, "0"},
        {0, INT64_MAX, "-9223372036854775810"},
        // Differences that do not fit in 64 signed bits stay exact
        // (2^64 - 1 = 18446744073709551615 to 18 digits).
        {INT64_MAX, INT64_MIN, "18446744073709551600"},
        {INT64_MIN, INT64_MAX, "-18446744073709551600"},
        {INT64_MAX, -1, "9223372036854775810"},
        {-1, INT64_MAX, "-9223372036854775810"},
        {1000000000000000025, 0, "1000000000000000020"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(delta_text(c.found, c.reported), c.expected) << c.found << " - " << c.reported;
    }
}

}  // namespace
