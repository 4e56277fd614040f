// The longest texts the programs build fit a Text whole: a command-tail
// word of the full 127 bytes, and the size line and Delta for the extreme
// sector counts and sizes.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "common/text.h"
#include "geomchk/drive_report/size_format.h"
#include "geomchk/run_control/command_line.h"

namespace {

TEST(TextCapacity, AWordOfTheWholeCommandTailIsKeptWhole) {
    const std::string word(COMMAND_TAIL_MAX, '7');
    Arguments args;
    split_arguments(args, word.c_str(), COMMAND_TAIL_MAX);
    ASSERT_EQ(args.count, 1);
    const Text t = argument_text(args, 0);
    EXPECT_EQ(std::string(t.chars, t.length), word);
}

TEST(TextCapacity, SizeLinesAndDeltasOfExtremeValuesFit) {
    const int64_t counts[] = {std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::min() + 1,
                              -999999999999999999, -1, 0, 1, 999999999999999999,
                              std::numeric_limits<int64_t>::max()};
    const uint16_t sizes[] = {0, 1, 512, 4096, 65535};
    uint16_t longest = 0;
    for (int64_t count : counts) {
        for (uint16_t size : sizes) {
            const Text line = size_line_text(count, size);
            EXPECT_LT(line.length, TEXT_CAPACITY) << count << " x " << size;
            longest = std::max<uint16_t>(longest, line.length);
        }
        for (int64_t other : counts) {
            EXPECT_LT(delta_text(count, other).length, TEXT_CAPACITY) << count << " - " << other;
        }
    }
    EXPECT_EQ(longest, 105) << "the bound given in common/text.h";
}

}  // namespace
