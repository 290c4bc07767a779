// tests/board/frontpanel_test.cpp: the front-panel status fields, the accessory outputs and
// request, the expander and the revision byte, against the panel and expander models.
#include "board/frontpanel.h"

#include <string>
#include <vector>

#include "board/expander.h"
#include "board/spi.h"
#include "instrumentation/commands/board_cmds.h"
#include "tests/board/board_layer_fixture.h"
#include "tests/board/console_call.h"
#include "platform/hw/expander_model.h"
#include "platform/hw/frontpanel_model.h"
#include "platform/hw/irq2_model.h"
#include "tests/board/thread_runner.h"

namespace {

// Names parameterised cases by their row.
struct CaseName {
    template <class Case>
    std::string operator()(const testing::TestParamInfo<Case> &row) const {
        return row.param.name;
    }
};

struct Report {
    u32 field;
    u32 value;
    u32 context;
};
std::vector<Report> g_reports;
template <u32 F>
void on_field(u32 *value) {
    g_reports.push_back({F, *value, task_current()});
}

class PanelTest : public BoardLayerTest {
  protected:
    void SetUp() override {
        BoardLayerTest::SetUp();
        attach_flash_with_dsp_image();
        g_reports.clear();
        spi_init();
        threads.run([] { expander_init(); });
    }
    void start_status() {
        threads.run([] { panel_status_start(); });
    }
    // IO_HI with its own start hook run to its end (it sleeps and polls the serial bus, and
    // starts the panel status itself), then released.
    void bind_io_hi() {
        ASSERT_TRUE(threads.run(
            [] {
                task_create(TASK_IO_HI, [](TaskMessage *) {});
                task_resume(TASK_IO_HI);
                task_wait_started();
                task_release(TASK_IO_HI);
            },
            10, 10'000));
    }
    std::vector<u32> reports_of(u32 field) const {
        std::vector<u32> values;
        for (const Report &r : g_reports) {
            if (r.field == field) {
                values.push_back(r.value);
            }
        }
        return values;
    }
    ThreadRunner threads;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Status fields.

TEST_F(PanelTest, StartArmsThePanelAndWaitsForTheFirstStatus) {
    frontpanel_model_set_knob(0, 5);
    frontpanel_model_set_knob(1, 3);
    start_status();
    EXPECT_TRUE(frontpanel_model_armed());
    EXPECT_NE(irq2_model_mask() & 0x100, 0);
    // The first status came in while start waited: the fields hold the knobs' positions.
    EXPECT_EQ(panel_field_register(PANEL_FIELD_KNOB0, on_field<4>), (5u - 1) << 24);
    EXPECT_EQ(panel_field_register(PANEL_FIELD_KNOB1, on_field<5>), 3u - 1);
}

TEST_F(PanelTest, KnobsReportOnChangeUnderThePanelMarker) {
    start_status();
    panel_field_register(PANEL_FIELD_KNOB0, on_field<4>);
    panel_field_register(PANEL_FIELD_KNOB1, on_field<5>);
    frontpanel_model_turn_knob(0, 2);
    run();
    frontpanel_model_turn_knob(1, 1);
    run();
    frontpanel_model_set_bits(0x1, 0x1);  // a status bit: knobs unchanged, no knob report
    run();
    ASSERT_EQ(g_reports.size(), 2u);
    EXPECT_EQ(g_reports[0].field, 4u);
    EXPECT_EQ(g_reports[0].value, 2u << 24);
    EXPECT_EQ(g_reports[0].context, BOARD_CTX_PANEL);
    EXPECT_EQ(g_reports[1].field, 5u);
    EXPECT_EQ(g_reports[1].value, 1u);
    EXPECT_EQ(task_current(), TASK_NONE);  // the marker is unset again
}

TEST_F(PanelTest, Knob0WrapsCarryTheirFlags) {
    start_status();
    panel_field_register(PANEL_FIELD_KNOB0, on_field<4>);
    frontpanel_model_set_knob(0, 16);
    run();
    frontpanel_model_turn_knob(0, 1);  // 16 -> 1: up-wrap
    run();
    frontpanel_model_turn_knob(0, -1);  // 1 -> 16: down-wrap
    run();
    EXPECT_EQ(reports_of(4), (std::vector<u32>{15u << 24, 0x80000000u, (15u << 24) | 0x8000u}));
}

TEST_F(PanelTest, TheAccessoryRequestRepeatsOnEveryStatus) {
    start_status();
    panel_field_register(PANEL_FIELD_ACCESSORY, on_field<3>);
    panel_field_register(PANEL_FIELD_STATUS, on_field<0>);
    frontpanel_model_set_accessory_request(true);
    run();
    frontpanel_model_set_bits(0x2, 0x2);
    run();
    frontpanel_model_set_bits(0x2, 0x2);  // no change at all: the panel still reports
    run();
    EXPECT_EQ(reports_of(3), (std::vector<u32>{1, 1, 1}));
    EXPECT_EQ(reports_of(0), (std::vector<u32>{2}));
}

TEST_F(PanelTest, AStatusReadOf0xFFFFIsIgnored) {
    panel_field_register(PANEL_FIELD_KNOB1, on_field<5>);
    panel_status_isr();  // the panel is not armed: both halves read 0xFFFF
    EXPECT_TRUE(g_reports.empty());
    EXPECT_EQ(panel_field_register(PANEL_FIELD_KNOB1, on_field<5>), 0u);
}

TEST_F(PanelTest, RegisterRefusesBadArguments) {
    evlog_test_clear();
    EXPECT_EQ(panel_field_register(6, on_field<0>), 0u);
    EXPECT_TRUE(recorded(PANEL_EVLOG_BAD_FIELD));
    EXPECT_EQ(panel_field_register(1, nullptr), 0u);
    EXPECT_TRUE(recorded(PANEL_EVLOG_NULL_CALLBACK));
}

// ---------------------------------------------------------------------------------------------
// Accessory outputs.

namespace {
u32 g_accessory_calls;
u32 g_accessory_task;
void on_accessory() {
    ++g_accessory_calls;
    g_accessory_task = task_current();
}
}  // namespace

TEST_F(PanelTest, TheAccessoryRequestRunsChannel0sCallbackInIoHi) {
    bind_io_hi();  // its start hook starts the panel status
    threads.run([] {
        panel_accessory_start();
        panel_accessory_on(0, on_accessory);
        panel_accessory_enable(0);
    });
    EXPECT_EQ(expander_model_port(3), 0x04 | 0x01);
    frontpanel_model_set_accessory_request(true);
    run();
    EXPECT_EQ(g_accessory_calls, 1u);
    EXPECT_EQ(g_accessory_task, TASK_IO_HI);
    threads.run([] { panel_accessory_off(0); });
    frontpanel_model_set_bits(0x4, 0x4);
    run();
    EXPECT_EQ(g_accessory_calls, 1u);  // the callback went with the drive
    EXPECT_EQ(expander_model_port(3), 0x01);
}

TEST_F(PanelTest, TheAccessorySequenceEndsWithDrive1AndEnable1On) {
    threads.run([] { panel_accessory_sequence(); });
    advance_ms(250);
    EXPECT_EQ(expander_model_port(3), 0x08 | 0x02);
}

TEST_F(PanelTest, AccessoryMisuseIsFatal) {
    EXPECT_EXIT(threads.run([] { panel_accessory_on(2, nullptr); }),
                testing::ExitedWithCode(EXIT_FATAL), fatal_text(2, 2));
    EXPECT_EXIT(threads.run([] {
                    panel_accessory_start();
                    panel_accessory_start();
                }),
                testing::ExitedWithCode(EXIT_FATAL), fatal_text(0, 0));
}

// ---------------------------------------------------------------------------------------------
// Expander.

TEST_F(PanelTest, AnUnchangedExpanderWriteSendsNothing) {
    threads.run([] {
        expander_write(0, 0x2, 0x2);
        expander_write(0, 0x2, 0x2);
    });
    EXPECT_EQ(expander_model_writes(), 1u);
    EXPECT_EQ(expander_model_port(0), 0x2);
}

TEST_F(PanelTest, ExpanderSetBitsLeavesTheOtherBits) {
    threads.run([] {
        expander_write(1, 0xF, 0xF);
        expander_set_bits(1, 0x3, 0);
    });
    EXPECT_EQ(expander_model_port(1), 0xC);
    EXPECT_EQ(expander_bits_all_set(1, 0xC), 1u);
    EXPECT_EQ(expander_bits_all_set(1, 0xD), 0u);
}

TEST_F(PanelTest, ExpanderFixedOperations) {
    struct Case {
        const char *name;
        void (*op)();
        u32 port;
        u8 value;
    };
    static const Case cases[] = {
        {"port1_start", [] { expander_port1_start(); }, 1, 0x5},
        {"port1_mode_on", [] { expander_port1_mode(1); }, 1, 0x7},
        {"port1_mode_off", [] { expander_port1_mode(0); }, 1, 0xD},
        {"port1_default", [] { expander_port1_default(); }, 1, 0x5},
        {"port1_off", [] { expander_port1_off(); }, 1, 0x0},
        {"gps_supply_on", [] { expander_gps_supply_on(); }, 2, 0x4},
        {"port0_bits12", [] { expander_port0_bits12(1); }, 0, 0x6},
        {"port0_bit0", [] { expander_port0_bit0(1); }, 0, 0x7},
        {"port0_bit1_off", [] { expander_port0_bit1(0); }, 0, 0x5},
    };
    static const Case *current;
    for (const Case &c : cases) {
        current = &c;
        threads.run([] { current->op(); });
        EXPECT_EQ(expander_model_port(c.port), c.value) << c.name;
    }
    EXPECT_EQ(expander_port2_bit2(), 1u);
}

TEST_F(PanelTest, ExpanderConsoleCommands) {
    struct Case {
        void (*handler)(const ConsoleCommandMessage *, ConsoleCommandMessage *);
        s32 value;
        u32 code;
        u8 port0;
    };
    static const Case cases[] = {
        {expander_console_bit0, 1, 0, 0x1},   {expander_console_bit0, 0, 0, 0x0},
        {expander_console_bit0, 3, 0, 0x1},   {expander_console_bit0, 4, 3, 0x1},
        {expander_console_bits12, 1, 0, 0x3}, {expander_console_bits12, 2, 0, 0x5},
        {expander_console_bits12, 3, 0, 0x7}, {expander_console_bits12, 0, 0, 0x1},
        {expander_console_bits12, -1, 3, 0x1},
    };
    static const Case *current;
    static u32 code;
    for (const Case &c : cases) {
        current = &c;
        threads.run([] { code = console(current->handler, {current->value}); });
        EXPECT_EQ(code, c.code) << c.value;
        EXPECT_EQ(expander_model_port(0), c.port0) << c.value;
    }
}

TEST_F(PanelTest, GpsSideStartTakesBothInputsAndPowersTheReceiverSide) {
    frontpanel_model_set_bits(FRONTPANEL_MODEL_GPS_INPUT_2, FRONTPANEL_MODEL_GPS_INPUT_2);
    start_status();
    static u32 inputs[2] = {7, 7};
    threads.run([] { expander_gps_start(&inputs[0], &inputs[1]); });
    EXPECT_EQ(inputs[0], 0u);
    EXPECT_EQ(inputs[1], 1u);
    EXPECT_EQ(expander_model_port(2), 0x3);
}

TEST_F(PanelTest, ExpanderMisuseIsFatal) {
    EXPECT_EXIT(threads.run([] { expander_write(4, 0, 1); }), testing::ExitedWithCode(EXIT_FATAL),
                fatal_text(4, 4));
    EXPECT_EXIT(threads.run([] { expander_write(0, 16, 1); }),
                testing::ExitedWithCode(EXIT_FATAL), fatal_text(16, 16));
}

// ---------------------------------------------------------------------------------------------
// Revision byte.

struct RevisionCase {
    const char *name;
    u8 byte;
    u32 code;
    const char *text;  // the revision word of the board registers reads 0x0A31 at power-on
    u32 hw_byte_1;
};
class PanelRevision : public PanelTest, public testing::WithParamInterface<RevisionCase> {};

TEST_P(PanelRevision, CodeNameAndWord) {
    const RevisionCase &c = GetParam();
    frontpanel_model_set_revision_byte(c.byte);
    static u32 code;
    static std::string text;
    threads.run([] {
        code = board_hw_revision();
        console(panel_console_revision, {});
        text = cmdarg_text_get(&g_reply.body.arg);
    });
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(g_reply.body.code, 0u);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(board_hw_byte_1(), c.hw_byte_1);
}

INSTANTIATE_TEST_SUITE_P(Board, PanelRevision,
                         testing::Values(RevisionCase{"m3", 0xC3, 7, "M30a31", 1},
                                         RevisionCase{"m1", 0xC2, 7, "M10a31", 1},
                                         RevisionCase{"m2", 0xC1, 7, "M20a31", 1},
                                         RevisionCase{"m0_bit3", 0xC8, 7, "M00a31", 0},
                                         RevisionCase{"other", 0xA3, 0, "?", 1}),
                         CaseName());

TEST_F(PanelTest, StatusStartNeedsRevision7) {
    frontpanel_model_set_revision_byte(0x53);
    start_status();
    EXPECT_FALSE(frontpanel_model_armed());
    EXPECT_EQ(irq2_model_mask() & 0x100, 0);
}

TEST_F(PanelTest, Console176ChecksItsArgument) {
    static u32 codes[3];
    threads.run([] {
        codes[0] = console(panel_console_176, {0xFFFF});
        codes[1] = console(panel_console_176, {0x10000});
        codes[2] = console(panel_console_176, {});
    });
    EXPECT_EQ(codes[0], 0u);
    EXPECT_EQ(codes[1], 3u);
    EXPECT_EQ(codes[2], 3u);
}
