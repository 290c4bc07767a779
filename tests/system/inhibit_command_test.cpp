// tests/system/inhibit_command_test.cpp: the stun command's inhibit states reach the radio
// inhibit: temporary and permanent as asked, and the uninhibit ends a permanent inhibit only in
// the test personality (boot mode '%'), recorded either way.
#include <cstring>

#include "features/feat_inhibit.h"
#include "instrumentation/commands/sysman_ident.h"
#include "runtime/bootargs.h"
#include "storage/nv_store.h"
#include "system/wiring.h"
#include "tests/ui/engine/ui_engine_fixture.h"

namespace {

void erased_image(void *, u32, u32, u32 length, void *dest) { std::memset(dest, 0xFF, length); }

class InhibitCommandTest : public UiEngineTest {
  protected:
    void SetUp() override {
        UiEngineTest::SetUp();
        attach_flash_with_dsp_image();  // region 1 erased: no marker
        // The store loaded, with an outer session kept open (no write-back to wait for).
        nv_test_load_from(false, erased_image, nullptr);
        ASSERT_TRUE(nv_begin());
        sys_wire_console();
    }
    static void boot_mode(char mode) {
        const char args[] = {'n', 'N', '-', 'A', mode, 0};
        bootargs_reset();
        bootargs_append(args);
        sys_parse_boot_args();
    }
    // "520 <action>" as the console hands it on: 4 uninhibit, 5 temporary, 6 permanent.
    static void stun(s32 action) {
        ConsoleCommandMessage command{};
        ConsoleCommandMessage reply{};
        command.body.code = SYSMAN_CMD_STUN;
        cmdarg_init(&command.body.arg, CMDARG_TAG_INT);
        cmdarg_int_append(&command.body.arg, action);
        cmdarg_reply_init(&reply.body, SYSMAN_CMD_STUN);
        sysman_cmd_stun(&command, &reply);
    }
    static u32 state() {
        u32 s = 0;
        feat_inhibit_state(&s);
        return s;
    }
};

TEST_F(InhibitCommandTest, TheUninhibitEndsAPermanentInhibitOnlyInTheTestPersonality) {
    struct Row {
        char mode;   // boot mode character
        s32 set;     // the action taken first
        u32 before;  // its state
        u32 after;   // the state after "520 4"
    };
    const Row rows[] = {
        {'-', 5, FEAT_INHIBIT_TEMPORARY, FEAT_INHIBIT_TEMPORARY},
        {'-', 6, FEAT_INHIBIT_PERMANENT, FEAT_INHIBIT_PERMANENT},
        {'%', 5, FEAT_INHIBIT_TEMPORARY, FEAT_INHIBIT_NORMAL},
        {'%', 6, FEAT_INHIBIT_PERMANENT, FEAT_INHIBIT_NORMAL},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << "mode " << row.mode << " set " << row.set);
        boot_mode('%');
        stun(4);
        ASSERT_EQ(state(), FEAT_INHIBIT_NORMAL);
        boot_mode(row.mode);
        stun(row.set);
        EXPECT_EQ(state(), row.before);
        evlog_test_clear();
        stun(4);
        EXPECT_EQ(state(), row.after);
        EXPECT_TRUE(recorded(FEAT_INHIBIT_EVLOG_COMMAND));
    }
}

}  // namespace
