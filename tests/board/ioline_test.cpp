// tests/board/ioline_test.cpp: logical lines: claims and their checks, polarity, the GPIO
// interrupt with and without debouncing, the system line ids and the latched levels.
#include <cstring>
#include <vector>

#include "board/ioline.h"
#include "tests/board/board_layer_fixture.h"
#include "platform/byteorder.h"
#include "platform/hw/gpio_model.h"
#include "storage/nv_store.h"

namespace {

struct Report {
    u64 ms;
    u32 line;
    u32 level;
};
std::vector<Report> g_reports;

void on_change(u32 line, u32 level) { g_reports.push_back({sys_time_ms(), line, level}); }

// A board with every kind of line, for the rules this board's own map cannot show.
constexpr u32 LINE_BOTH = 1;       // kind 2 on GPIO 20
constexpr u32 LINE_HELD = 2;       // kind 3: input GPIO 21, held high through GPIO 22
constexpr u32 LINE_ABSENT = 3;     // kind 0, with GPIOs 23 and 24
constexpr u32 LINE_OUT_ONLY = 5;   // kind 1: input GPIO 26, output GPIO 25
constexpr u32 LINE_HELD_BARE = 6;  // kind 3 without its output GPIO
BoardDescription test_board(void) {
    BoardDescription d = kBoardDescription;
    d.lines[LINE_BOTH] = {20, 20, BOARD_LINE_KIND_BOTH_WAYS};
    d.lines[LINE_HELD] = {21, 22, BOARD_LINE_KIND_INPUT_HELD};
    d.lines[LINE_ABSENT] = {23, 24, BOARD_LINE_KIND_ABSENT};
    d.lines[LINE_OUT_ONLY] = {26, 25, BOARD_LINE_KIND_OUTPUT};
    d.lines[LINE_HELD_BARE] = {27, GPIO_NONE, BOARD_LINE_KIND_INPUT_HELD};
    return d;
}

class IolineTest : public BoardLayerTest {
  protected:
    void SetUp() override {
        BoardLayerTest::SetUp();
        g_reports.clear();
    }
    void TearDown() override {
        board_description_use_for_tests(nullptr);
        BoardLayerTest::TearDown();
    }
    void use_test_board() {
        board_ = test_board();
        board_description_use_for_tests(&board_);
    }
    // An edge from outside, taken by the interrupt cascade at once.
    static void edge(u32 gpio, bool high) {
        gpio_model_set_input(gpio, high);
        run();
    }
    BoardDescription board_{};
};

bool direction_out(u32 gpio) { return (gpio_model_direction_word(gpio / 16) >> (gpio % 16)) & 1; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Claims.

// Lines 10..17 are the connectors' lines (both ways); 0, 4 and 5 inputs only; the rest absent.
TEST_F(IolineTest, ThisBoardHasInputsOnLines0And4And5AndBothWaysOn10To17) {
    for (u32 line = 0; line < IOLINE_COUNT; ++line) {
        SCOPED_TRACE(line);
        const bool connector = line >= 10 && line <= 17;
        EXPECT_EQ(ioline_claim_output(line, IOLINE_ACTIVE_HIGH),
                  connector ? IOLINE_OK : IOLINE_NO_OUTPUT);
        if (connector) {
            EXPECT_EQ(ioline_release(line), IOLINE_OK);
        }
        const bool input = line == 0 || line == 4 || line == 5 || connector;
        EXPECT_EQ(ioline_start_monitor(line, IOLINE_ACTIVE_HIGH, 0, 0),
                  input ? IOLINE_OK : IOLINE_NO_INPUT);
    }
}

// IOP_GPIO3 (line 13) drives GPIO 39 and reads GPIO 38; IOP_GPIO4 (line 14) is one pin, GPIO 40.
TEST_F(IolineTest, ConnectorLinesDriveAndReadTheirGpios) {
    ASSERT_EQ(ioline_claim_output(13, IOLINE_ACTIVE_HIGH), IOLINE_OK);
    EXPECT_EQ(ioline_set_output(13, 1), IOLINE_OK);
    EXPECT_TRUE(gpio_model_output(39));
    EXPECT_EQ(ioline_set_output(13, 0), IOLINE_OK);
    EXPECT_FALSE(gpio_model_output(39));
    ASSERT_EQ(ioline_start_monitor(14, IOLINE_ACTIVE_HIGH, 0, 0), IOLINE_OK);
    ASSERT_EQ(ioline_attach_irq(14, on_change), IOLINE_OK);
    edge(40, true);
    EXPECT_EQ(ioline_read(14), 1u);
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0].line, 14u);
    EXPECT_EQ(g_reports[0].level, 1u);
}

TEST_F(IolineTest, Line0ReadsInvertedUntilAPolarityIsGiven) {
    gpio_model_set_input(2, true);
    EXPECT_EQ(ioline_polarity_for_tests(0), IOLINE_LINE0_POLARITY);
    EXPECT_EQ(ioline_read(0), 0u);
    ASSERT_EQ(ioline_start_monitor(0, IOLINE_ACTIVE_HIGH, 0, 0), IOLINE_OK);
    EXPECT_EQ(ioline_read(0), 1u);
}

TEST_F(IolineTest, ALineAbove20Returns6Everywhere) {
    EXPECT_EQ(ioline_start_monitor(21, 1, 0, 0), IOLINE_BAD_LINE);
    EXPECT_EQ(ioline_attach_irq(21, on_change), IOLINE_BAD_LINE);
    EXPECT_EQ(ioline_detach_irq(21), IOLINE_BAD_LINE);
    EXPECT_EQ(ioline_claim_output(21, 1), IOLINE_BAD_LINE);
    EXPECT_EQ(ioline_release(21), IOLINE_BAD_LINE);
    EXPECT_EQ(ioline_set_output(21, 1), IOLINE_BAD_LINE);
    EXPECT_EQ(ioline_read(21), 0u);
    EXPECT_EQ(ioline_output_active(21), 0u);
}

TEST_F(IolineTest, OneOwnerAtATime) {
    use_test_board();
    // Monitored: not claimable, not drivable.
    ASSERT_EQ(ioline_start_monitor(LINE_BOTH, IOLINE_ACTIVE_HIGH, 0, 0), IOLINE_OK);
    EXPECT_EQ(ioline_claim_output(LINE_BOTH, IOLINE_ACTIVE_HIGH), IOLINE_BUSY);
    EXPECT_EQ(ioline_start_monitor(LINE_BOTH, IOLINE_ACTIVE_HIGH, 0, 0), IOLINE_BUSY);
    EXPECT_EQ(ioline_set_output(LINE_BOTH, 1), IOLINE_NOT_OUTPUT);
    ASSERT_EQ(ioline_release(LINE_BOTH), IOLINE_OK);
    // Claimed: again with the same polarity is fine, with another busy.
    ASSERT_EQ(ioline_claim_output(LINE_BOTH, IOLINE_ACTIVE_LOW), IOLINE_OK);
    EXPECT_EQ(ioline_claim_output(LINE_BOTH, IOLINE_ACTIVE_LOW), IOLINE_OK);
    EXPECT_EQ(ioline_claim_output(LINE_BOTH, IOLINE_ACTIVE_HIGH), IOLINE_BUSY);
    EXPECT_EQ(ioline_polarity_for_tests(LINE_BOTH), IOLINE_ACTIVE_LOW);
    EXPECT_EQ(ioline_start_monitor(LINE_BOTH, IOLINE_ACTIVE_HIGH, 0, 0), IOLINE_BUSY);
    EXPECT_EQ(ioline_attach_irq(LINE_BOTH, on_change), IOLINE_NOT_MONITORED);
    EXPECT_EQ(ioline_mode_for_tests(LINE_BOTH), IOLINE_MODE_OUTPUT);
}

TEST_F(IolineTest, KindsDecideWhatMayBeClaimed) {
    use_test_board();
    EXPECT_EQ(ioline_start_monitor(LINE_ABSENT, IOLINE_ACTIVE_HIGH, 0, 0), IOLINE_OK);
    EXPECT_EQ(ioline_release(LINE_ABSENT), IOLINE_OK);
    EXPECT_EQ(ioline_claim_output(LINE_ABSENT, IOLINE_ACTIVE_HIGH), IOLINE_NOT_PRESENT);
    EXPECT_EQ(ioline_start_monitor(LINE_OUT_ONLY, IOLINE_ACTIVE_HIGH, 0, 0), IOLINE_OUTPUT_ONLY);
    EXPECT_EQ(ioline_claim_output(LINE_OUT_ONLY, IOLINE_ACTIVE_HIGH), IOLINE_OK);
    // A held input without its second GPIO: monitored all the same, and 8 says so.
    EXPECT_EQ(ioline_start_monitor(LINE_HELD_BARE, IOLINE_ACTIVE_HIGH, 0, 0), IOLINE_NO_OUTPUT);
    EXPECT_EQ(ioline_mode_for_tests(LINE_HELD_BARE), IOLINE_MODE_MONITORED);
    EXPECT_EQ(ioline_attach_irq(LINE_HELD_BARE, nullptr), IOLINE_NO_CALLBACK);
    EXPECT_EQ(ioline_release(LINE_HELD_BARE), IOLINE_NO_OUTPUT);
    EXPECT_EQ(ioline_mode_for_tests(LINE_HELD_BARE), IOLINE_MODE_FREE);
}

TEST_F(IolineTest, APinUsedBothWaysTurnsWithItsClaim) {
    use_test_board();
    ASSERT_EQ(ioline_claim_output(LINE_BOTH, IOLINE_ACTIVE_HIGH), IOLINE_OK);
    EXPECT_TRUE(direction_out(20));
    ASSERT_EQ(ioline_release(LINE_BOTH), IOLINE_OK);
    EXPECT_FALSE(direction_out(20));
    ASSERT_EQ(ioline_claim_output(LINE_BOTH, IOLINE_ACTIVE_HIGH), IOLINE_OK);
    ASSERT_EQ(ioline_release(LINE_BOTH), IOLINE_OK);
    ASSERT_EQ(ioline_start_monitor(LINE_BOTH, IOLINE_ACTIVE_HIGH, 0, 0), IOLINE_OK);
    EXPECT_FALSE(direction_out(20));
}

TEST_F(IolineTest, AHeldInputDrivesItsSecondGpioHighWhileMonitoredAndAfter) {
    use_test_board();
    EXPECT_FALSE(gpio_model_output(22));
    ASSERT_EQ(ioline_start_monitor(LINE_HELD, IOLINE_ACTIVE_HIGH, 0, 0), IOLINE_OK);
    EXPECT_TRUE(gpio_model_output(22));
    gpio_clear(22);
    ASSERT_EQ(ioline_release(LINE_HELD), IOLINE_OK);
    EXPECT_TRUE(gpio_model_output(22));
}

// ---------------------------------------------------------------------------------------------
// Polarity.

struct DriveCase {
    u32 polarity;
    u32 level;
    int pin;     // -1: nothing driven
    u32 active;  // ioline_output_active afterwards
};
const DriveCase kDriveCases[] = {
    // polarity  level  pin  active
    {1, 1, 1, 1},
    {1, 0, 0, 0},
    {0, 1, 0, 1},  // active low: level 1 drives the pin low
    {0, 0, 1, 0},
    {2, 1, -1, 0},  // any other polarity drives nothing
    {1, 2, -1, 0},  // nor does a level other than 0/1
};

TEST_F(IolineTest, OutputsFollowThePolarity) {
    use_test_board();
    for (const DriveCase &c : kDriveCases) {
        SCOPED_TRACE(testing::Message() << "polarity " << c.polarity << ", level " << c.level);
        ASSERT_EQ(ioline_release(LINE_BOTH), IOLINE_OK);
        gpio_clear(20);
        ASSERT_EQ(ioline_claim_output(LINE_BOTH, c.polarity), IOLINE_OK);
        gpio_set(20);  // a pin left high: "nothing driven" must keep it there
        ASSERT_EQ(ioline_set_output(LINE_BOTH, c.level), IOLINE_OK);
        EXPECT_EQ(gpio_model_output(20), c.pin < 0 ? true : c.pin == 1);
        if (c.pin >= 0) {
            EXPECT_EQ(ioline_output_active(LINE_BOTH), c.active);
        }
    }
}

TEST_F(IolineTest, ReadsFollowThePolarity) {
    use_test_board();
    gpio_model_set_input(21, true);
    ASSERT_EQ(ioline_start_monitor(LINE_HELD, IOLINE_ACTIVE_LOW, 0, 0), IOLINE_OK);
    EXPECT_EQ(ioline_read(LINE_HELD), 0u);
    gpio_model_set_input(21, false);
    EXPECT_EQ(ioline_read(LINE_HELD), 1u);
}

// ---------------------------------------------------------------------------------------------
// The GPIO interrupt.

TEST_F(IolineTest, WithoutDebounceEveryEdgeCallsBackWithTheLevel) {
    ASSERT_EQ(ioline_start_monitor(0, IOLINE_ACTIVE_LOW, 0, 0), IOLINE_OK);
    EXPECT_EQ(ioline_attach_irq(0, on_change), IOLINE_OK);
    edge(2, true);
    edge(2, false);
    ASSERT_EQ(g_reports.size(), 2u);
    EXPECT_EQ(g_reports[0].line, 0u);
    EXPECT_EQ(g_reports[0].level, 0u);  // high on an active-low line
    EXPECT_EQ(g_reports[1].level, 1u);
    // Detached: edges go unseen.
    EXPECT_EQ(ioline_detach_irq(0), IOLINE_OK);
    edge(2, true);
    EXPECT_EQ(g_reports.size(), 2u);
}

TEST_F(IolineTest, DebouncedEdgeGivesOneCallbackAndABounceInsideTheDebounceGivesNone) {
    ASSERT_EQ(ioline_start_monitor(0, IOLINE_ACTIVE_HIGH, 25, 0), IOLINE_OK);
    ASSERT_EQ(ioline_attach_irq(0, on_change), IOLINE_OK);
    const u64 t0 = sys_time_ms();
    edge(2, true);
    EXPECT_TRUE(g_reports.empty()) << "a debounced line reports only at the timer's end";
    // The contact bounces twice inside the 25 ms and settles high.
    advance_ms(4);
    edge(2, false);
    advance_ms(4);
    edge(2, true);
    advance_ms(10);
    EXPECT_TRUE(g_reports.empty());
    advance_ms(40);
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0].level, 1u);
    EXPECT_GE(g_reports[0].ms - t0, 25u);
    // Quiet afterwards; the next real edge is seen again.
    advance_ms(100);
    EXPECT_EQ(g_reports.size(), 1u);
    edge(2, false);
    advance_ms(50);
    ASSERT_EQ(g_reports.size(), 2u);
    EXPECT_EQ(g_reports[1].level, 0u);
}

TEST_F(IolineTest, DebouncedGlitchReportsTheLevelReadAtTheEnd) {
    // Toggle 0 reports on every expiry, changed or not: a glitch that came back reads low.
    ASSERT_EQ(ioline_start_monitor(0, IOLINE_ACTIVE_HIGH, 25, 0), IOLINE_OK);
    ASSERT_EQ(ioline_attach_irq(0, on_change), IOLINE_OK);
    edge(2, true);
    advance_ms(3);
    edge(2, false);
    advance_ms(60);
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0].level, 0u);
}

TEST_F(IolineTest, ToggleModeReportsAtOnceAndAgainOnlyWhenTheLevelDisagrees) {
    ASSERT_EQ(ioline_start_monitor(0, IOLINE_ACTIVE_HIGH, 25, 1), IOLINE_OK);
    ASSERT_EQ(ioline_attach_irq(0, on_change), IOLINE_OK);
    // A clean press: one report at once, none at the expiry (the level agrees).
    edge(2, true);
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0].level, 1u);
    advance_ms(60);
    EXPECT_EQ(g_reports.size(), 1u);
    // A glitch: reported at once as a release, corrected at the expiry.
    edge(2, false);
    advance_ms(3);
    edge(2, true);
    ASSERT_EQ(g_reports.size(), 2u);
    EXPECT_EQ(g_reports[1].level, 0u);
    advance_ms(60);
    ASSERT_EQ(g_reports.size(), 3u);
    EXPECT_EQ(g_reports[2].level, 1u);
}

TEST_F(IolineTest, ReleaseStopsTheDebounceTimerAndItsReports) {
    ASSERT_EQ(ioline_start_monitor(0, IOLINE_ACTIVE_HIGH, 25, 0), IOLINE_OK);
    ASSERT_EQ(ioline_attach_irq(0, on_change), IOLINE_OK);
    edge(2, true);
    ASSERT_EQ(ioline_release(0), IOLINE_OK);
    advance_ms(60);
    EXPECT_TRUE(g_reports.empty());
    EXPECT_FALSE(gpio_irq_enabled(2));
}

// ---------------------------------------------------------------------------------------------
// System line ids.

TEST_F(IolineTest, SystemLineIds) {
    struct IdCase {
        u32 id;
        u32 line;
        u32 is_line;
        bool recorded_from;
        bool recorded_is;
    };
    const IdCase cases[] = {
        // id  line  is_line  recorded by from / is_line
        {18, 0, 1, false, false},
        {35, 17, 1, false, false},
        {0, IOLINE_NONE, 0, false, true},
        {36, IOLINE_NONE, 0, false, false},
        {39, IOLINE_NONE, 0, false, false},
        {17, IOLINE_NONE, 0, true, true},
        {40, IOLINE_NONE, 0, true, true},
    };
    for (const IdCase &c : cases) {
        SCOPED_TRACE(c.id);
        evlog_test_clear();
        EXPECT_EQ(ioline_from_sys_line_id(c.id), c.line);
        EXPECT_EQ(recorded(IOLINE_EVLOG_FROM_SYS_ID), c.recorded_from);
        EXPECT_EQ(ioline_sys_line_id_is_line(c.id), c.is_line);
        EXPECT_EQ(recorded(IOLINE_EVLOG_IS_LINE), c.recorded_is);
    }
    EXPECT_EQ(ioline_to_sys_line_id(17), 35u);
    evlog_test_clear();
    EXPECT_EQ(ioline_to_sys_line_id(21), 39u);
    EXPECT_TRUE(recorded(IOLINE_EVLOG_TO_SYS_ID));
}

// ---------------------------------------------------------------------------------------------
// Latched levels.

TEST_F(IolineTest, RestoringALatchedLineThatIsNotAnOutputIsFatal) {
    use_test_board();
    EXPECT_EXIT(ioline_set_latched(1u << LINE_BOTH), testing::ExitedWithCode(EXIT_FATAL),
                fatal_text(0, 0));
}

TEST_F(IolineTest, WithoutAStoredLevelALatchedLineStartsInactive) {
    use_test_board();
    ASSERT_EQ(ioline_claim_output(LINE_BOTH, IOLINE_ACTIVE_LOW), IOLINE_OK);
    ioline_set_latched(1u << LINE_BOTH);
    EXPECT_TRUE(gpio_model_output(20));  // inactive on an active-low line: high
    EXPECT_EQ(ioline_latched_mask(), 1u << LINE_BOTH);
    gpio_init();  // a new start of the I/O side forgets the mask
    EXPECT_EQ(ioline_latched_mask(), 0u);
}

namespace {
// An image no store wrote: the load leaves every item at its default, and the store loaded.
void erased_image(void *, u32, u32, u32 length, void *dest) { std::memset(dest, 0xFF, length); }

u32 stored_level(u32 line) {
    u8 image[IOLINE_COUNT * 4] = {};
    nv_read(NV_ITEM_OUTPUT_LINE_LEVELS, image, sizeof image);
    return be32_get(image + 4 * line);
}
}  // namespace

// The store is loaded and, as during the start-up, an outer session stays open: the items
// change in RAM and the write-back waits for the DATABASE task, which these tests do not run.
TEST_F(IolineTest, DrivingALatchedLineStoresItsLevelInNvItem47) {
    use_test_board();
    nv_test_load_from(false, erased_image, nullptr);
    ASSERT_TRUE(nv_begin());
    ASSERT_EQ(ioline_claim_output(LINE_BOTH, IOLINE_ACTIVE_LOW), IOLINE_OK);
    ASSERT_EQ(ioline_claim_output(LINE_OUT_ONLY, IOLINE_ACTIVE_HIGH), IOLINE_OK);
    ioline_set_latched(1u << LINE_BOTH);
    EXPECT_EQ(stored_level(LINE_BOTH), IOLINE_LATCH_NEVER);  // restoring writes nothing new
    ASSERT_EQ(ioline_set_output(LINE_BOTH, 1), IOLINE_OK);
    EXPECT_EQ(stored_level(LINE_BOTH), IOLINE_LATCH_ACTIVE);
    ASSERT_EQ(ioline_set_output(LINE_BOTH, 0), IOLINE_OK);
    EXPECT_EQ(stored_level(LINE_BOTH), IOLINE_LATCH_INACTIVE);
    ASSERT_EQ(ioline_set_output(LINE_OUT_ONLY, 1), IOLINE_OK);  // not latched
    EXPECT_EQ(stored_level(LINE_OUT_ONLY), IOLINE_LATCH_NEVER);
}

TEST_F(IolineTest, ALatchedLineComesBackAtItsStoredLevel) {
    // What an earlier run left in NV item 47: line 1 active, line 5 inactive.
    use_test_board();
    nv_test_load_from(false, erased_image, nullptr);
    ASSERT_TRUE(nv_begin());
    u8 image[IOLINE_COUNT * 4] = {};
    image[4 * LINE_BOTH + 3] = IOLINE_LATCH_ACTIVE;
    image[4 * LINE_OUT_ONLY + 3] = IOLINE_LATCH_INACTIVE;
    nv_write(NV_ITEM_OUTPUT_LINE_LEVELS, image, sizeof image);
    ASSERT_EQ(ioline_claim_output(LINE_BOTH, IOLINE_ACTIVE_LOW), IOLINE_OK);
    ASSERT_EQ(ioline_claim_output(LINE_OUT_ONLY, IOLINE_ACTIVE_HIGH), IOLINE_OK);
    gpio_set(25);
    ioline_set_latched(1u << LINE_BOTH | 1u << LINE_OUT_ONLY);
    EXPECT_FALSE(gpio_model_output(20));  // active on an active-low line
    EXPECT_EQ(ioline_output_active(LINE_BOTH), 1u);
    EXPECT_FALSE(gpio_model_output(25));
    EXPECT_EQ(ioline_output_active(LINE_OUT_ONLY), 0u);
}
