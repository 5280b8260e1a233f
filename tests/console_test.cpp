#include "console/console.hpp"

#include <gtest/gtest.h>

#include "console/host_side.hpp"
#include "host/headless/headless_host.hpp"

namespace telvo {
namespace {

class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override { console_init(host); }
    HeadlessHost host;
};

TEST_F(ConsoleTest, StartsOnBlanksWithTheAttributeUnderTheCursor) {
    EXPECT_EQ(text_attribute(), 0x07);
    EXPECT_EQ(screen_cell(80, 25), (Cell{0x20, 0x07}));
    set_text_colour(15);
    EXPECT_EQ(text_attribute(), 0x0F);
}

TEST_F(ConsoleTest, ScreenCellFollowsTheByteOffsetRule) {
    screen_cell(3, 2) = Cell{'x', 0x1E};
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(console_frame().cells);
    EXPECT_EQ(bytes[(2 - 1) * 160 + (3 - 1) * 2], 'x');
    EXPECT_EQ(bytes[(2 - 1) * 160 + (3 - 1) * 2 + 1], 0x1E);
}

}  // namespace
}  // namespace telvo
