// tests/features/feat_ufn_test.cpp: the user-function dispatch in the PERS task, with every
// feature entry it reaches replaced by a recorder (linker wraps, tests/features/CMakeLists.txt)
// except the exclusive session mode of function 11, which runs for real with its CP side
// recorded. One table holds every function code with what its press, its release and its status
// query do; a second the routing of the request by its action. The exclusive mode's own cases
// follow: two presses, the CP task's end notice, the start-up restore.
#include "features/feat_ufn.h"

#include <cstring>
#include <string>
#include <vector>

#include "board/platform_table.h"
#include "features/feat_fn11.h"
#include "features/feat_lines.h"
#include "platform/byteorder.h"
#include "tests/board/board_layer_fixture.h"

namespace {

std::vector<std::string> g_log;  // what the entries did, in order
std::vector<std::vector<u8>> g_status;  // the 0x1C5A answers, whole

void note(const std::string &s) { g_log.push_back(s); }
std::string num(u32 v) { return std::to_string(v); }

constexpr u16 kSelection = 42;

}  // namespace

// The feature entries, recorded. Getters answer fixed values: the inverted ones 0, so that the
// status is 1; the latch 7 and the tone-squelch flag 5, which the status passes on as they are.
extern "C" {
void __wrap__Z14cadence_enablej(u32 a) { note("latch_set(" + num(a) + ")"); }
void __wrap__Z15cadence_disablev() { note("latch_clear"); }
u32 __wrap__Z16cadence_disabledv() { return 7; }
u32 __wrap__Z18feat_ptt_fn1_pressv() { note("fn1_press"); return 0; }
void __wrap__Z20feat_ptt_fn1_releasej(u32 n) { note("fn1_release(" + num(n) + ")"); }
u8 __wrap__Z19feat_ptt_fn1_activev() { return 0; }
void __wrap__Z26systab_post_tonesq_releasev() { note("tonesq_release"); }
void __wrap__Z25systab_post_tonesq_engagev() { note("tonesq_engage"); }
u32 __wrap__Z22feat_chanmode_flag_getv() { return 5; }
void __wrap__Z21feat_rxmode_fn9_pressv() { note("fn9_press"); }
void __wrap__Z19feat_rxmode_releasej(u32 n) { note("rx_release(" + num(n) + ")"); }
u8 __wrap__Z22feat_rxmode_fn9_activev() { return 0; }
void __wrap__Z17feat_rxmode_startj(u32 n) { note("rx_start(" + num(n) + ")"); }
void __wrap__Z18feat_rxmode_canceljj(u32 a, u32 b) {
    note("rx_cancel(" + num(a) + "," + num(b) + ")");
}
u8 __wrap__Z16feat_rxmode_idlev() { return 0; }
void __wrap__Z17feat_nv61_set_offjhh(u32 a, u8 b, u8 c) {
    note("nv61_off(" + num(a) + "," + num(b) + "," + num(c) + ")");
}
void __wrap__Z16feat_nv61_set_onjhh(u32 a, u8 b, u8 c) {
    note("nv61_on(" + num(a) + "," + num(b) + "," + num(c) + ")");
}
u8 __wrap__Z13feat_nv61_getv() { return 0; }
void __wrap__Z24feat_timer_feature_eventj(u32 e) { note("timer_event(" + num(e) + ")"); }
u32 __wrap__Z22audio_out_cfg_is_type1v() { return 1; }
u16 __wrap__Z22plat_get_active_sel_idv() { return kSelection; }
}

namespace {

const FeatUfnOps kOps{
    .fn_request_press = [](u32 mode, u16 sel) { note("req_press(" + num(mode) + "," + num(sel) + ")"); },
    .fn_request_release = [](u16 sel) { note("req_release(" + num(sel) + ")"); },
    .override_on = [] { note("override_on"); },
    .override_off = [] { note("override_off"); },
    .override_get = []() -> u8 { return 0; },
    .override_b = [](u8 f) { note("override_b(" + num(f) + ")"); },
    .post_fn_flag = [](u8 on, u8 arg) { note("fn_flag(" + num(on) + "," + num(arg) + ")"); },
    .audio_alt = [](u8 v) { note("audio_alt(" + num(v) + ")"); },
    .status_refresh = [] { note("status_refresh"); },
};
const FeatFn11Ops kFn11Ops{.enter = [] { note("mode_on"); }, .leave = [] { note("mode_off"); }};

class FeatUfnTest : public BoardLayerTest {
  protected:
    void SetUp() override {
        BoardLayerTest::SetUp();
        g_log.clear();
        g_status.clear();
        // The PERS task records what reaches it: UI events, the status answers, other messages.
        task_create(TASK_PERS, [](TaskMessage *m) {
            const u8 *b = reinterpret_cast<const u8 *>(m);
            if (m->id == FEAT_MSG_UI_EVENT) {
                note("ui " + num(be32_get(b + 12)) + " " + num(be32_get(b + 16)) + " " + num(b[20]) +
                     " " + num(b[21]));
            } else if (m->id == FEAT_UFN_MSG_STATUS) {
                g_status.emplace_back(b, b + m->length);
            } else if (m->length == MSG_BYTE_LENGTH) {
                char t[32];
                std::snprintf(t, sizeof t, "msg %04X:%u", m->id, b[8]);
                note(t);
            } else {
                char t[32];
                std::snprintf(t, sizeof t, "msg %04X", m->id);
                note(t);
            }
        });
        task_resume(TASK_PERS);
        run();
        task_release(TASK_PERS);
        run();
        feat_ufn_set_ops(&kOps);
        feat_fn11_set_ops(&kFn11Ops);
        in_pers([] { feat_fn11_restore(0); });
        g_log.clear();
        evlog_test_clear();
    }
    void TearDown() override {
        feat_ufn_set_ops(nullptr);
        feat_fn11_set_ops(nullptr);
        BoardLayerTest::TearDown();
    }
    template <typename F>
    static void in_pers(F) {
        msg_post_call(TASK_PERS, [](void *) { F{}(); });
        run();
    }
    static UiMessageBuf<24> request(u32 code, u32 action, u8 arg = 0) {
        UiMessageBuf<24> m(FEAT_UFN_MSG_REQUEST);
        m.address(board_local_platform(), 0, board_local_platform(), 0);
        m.put32(FEAT_UFN_REQ_CODE, code);
        m.put32(FEAT_UFN_REQ_ACTION, action);
        m.put8(FEAT_UFN_REQ_ARG, arg);
        return m;
    }
    // Routes a request as the PERS task's common handler does; what happened, joined with '|',
    // "!" for a recorded failure.
    static std::string act(u32 code, u32 action, u8 arg = 0) {
        g_log.clear();
        evlog_test_clear();
        static UiMessageBuf<24> m(FEAT_UFN_MSG_REQUEST);
        m = request(code, action, arg);
        msg_post_call(TASK_PERS, [](void *) { feat_ufn_route(m.msg()); });
        run();
        return joined();
    }
    static std::string joined() {
        std::string s;
        for (const std::string &e : g_log) {
            s += (s.empty() ? "" : "|") + e;
        }
        for (s32 line : {FEAT_UFN_EVLOG_NO_ENTRY, FEAT_UFN_EVLOG_ACTION, FEAT_UFN_EVLOG_STATUS}) {
            if (evlog_test_seen(line)) {
                s += (s.empty() ? "" : "|") + std::string("!");
            }
        }
        return s;
    }
    // The status answer's value; -1 no answer, -2 no answer and a recorded failure.
    static s64 status(u32 code) {
        g_status.clear();
        evlog_test_clear();
        static UiMessageBuf<16> q(FEAT_UFN_MSG_STATUS_QUERY);
        q = UiMessageBuf<16>(FEAT_UFN_MSG_STATUS_QUERY);
        q.address(board_local_platform(), 0, board_local_platform(), 0);
        q.put32(uimsg_1c59::CODE, code);
        msg_post_call(TASK_PERS, [](void *) { feat_ufn_status(q.msg()); });
        run();
        if (g_status.empty()) {
            return evlog_test_seen(FEAT_UFN_EVLOG_STATUS) ? -2 : -1;
        }
        EXPECT_EQ(g_status.size(), 1u);
        EXPECT_EQ(be32_get(g_status[0].data() + 12), code);
        return be32_get(g_status[0].data() + 16);
    }
};

constexpr s64 NONE = -1;  // no answer
constexpr s64 FAIL = -2;  // no answer, recorded

struct FunctionCase {
    u32 code;
    const char *press;    // "" nothing, "!" a recorded failure
    const char *release;
    s64 status;
};
// Function 8 and 17 read the argument, 9 here.
const FunctionCase kFunctions[] = {
    {0, "latch_set(1)", "latch_clear", 7},
    {1, "fn1_press", "fn1_release(1)", 1},
    {2, "req_press(0,42)", "req_release(42)", NONE},
    {3, "req_press(1,42)", "req_release(42)", NONE},
    {4, "tonesq_release", "tonesq_engage", 5},
    {5, "", "", 4},
    {6, "", "", NONE},
    {7, "", "", NONE},
    {8, "msg 2008:9", "msg 2009:9", FAIL},
    {9, "fn9_press", "rx_release(1)", 1},
    {10, "rx_start(1)", "rx_cancel(1,0)", 1},
    {11, "mode_on|ui 11 0 0 1", "mode_off|ui 11 1 0 1", 1},
    {12, "nv61_off(1,1,1)", "nv61_on(1,1,1)", 1},
    {13, "override_on", "override_off", 1},
    {14, "override_b(1)", "override_b(0)", NONE},
    {15, "msg 2823", "msg 2824", 4},
    {16, "", "", NONE},
    {17, "fn_flag(1,1)", "fn_flag(0,1)", FAIL},
    {18, "", "", 4},
    {19, "!", "!", FAIL},
    {20, "!", "timer_event(0)", FAIL},
    {21, "!", "!", FAIL},
    {22, "!", "!", FAIL},
    {23, "!", "!", FAIL},
    {24, "!", "!", FAIL},
    {25, "!", "!", FAIL},
    {26, "!", "status_refresh", FAIL},
    {27, "audio_alt(0)|ui 27 0 1 1", "audio_alt(1)|ui 27 1 1 1", FAIL},
    {28, "!", "!", FAIL},
    {0xFFFFFFFF, "!", "!", FAIL},
};

TEST_F(FeatUfnTest, EveryFunctionPressedReleasedAndQueried) {
    for (const FunctionCase &c : kFunctions) {
        SCOPED_TRACE(testing::Message() << "function " << c.code);
        EXPECT_EQ(act(c.code, FEAT_UFN_PRESS, 9), c.press);
        // The status is read before the release, for function 11 while the mode is on.
        const s64 expect = c.code == FEAT_UFN_EXCLUSIVE ? 0 : c.status;
        EXPECT_EQ(status(c.code), expect);
        EXPECT_EQ(act(c.code, FEAT_UFN_RELEASE, 9), c.release);
    }
}

TEST_F(FeatUfnTest, RoutesByAction) {
    struct RouteCase {
        u32 code;
        u32 action;
        const char *done;
    };
    const RouteCase cases[] = {
        {1, FEAT_UFN_PRESS, "fn1_press"},
        {1, FEAT_UFN_KEY_EVENT, "fn1_press"},  // a key event presses
        {1, FEAT_UFN_RELEASE, "fn1_release(1)"},
        {18, FEAT_UFN_NOP, ""},      // accepted silently
        {5, FEAT_UFN_NOP, "!"},      // only function 18 takes it
        {1, 2, "!"},                 // no such action
        {1, 0xFFFFFFFF, "!"},
    };
    for (const RouteCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "function " << c.code << " action " << c.action);
        EXPECT_EQ(act(c.code, c.action), c.done);
    }
}

TEST_F(FeatUfnTest, StatusAnswerBytes) {
    g_status.clear();
    static UiMessageBuf<16> q(FEAT_UFN_MSG_STATUS_QUERY);
    q.address(board_local_platform(), 0, board_local_platform(), 0);
    q.put32(uimsg_1c59::CODE, 15);
    msg_post_call(TASK_PERS, [](void *) { feat_ufn_status(q.msg()); });
    run();
    ASSERT_EQ(g_status.size(), 1u);
    const u8 p = board_local_platform();
    const std::vector<u8> want = {0x00, 0x14, 0x1C, 0x5A, 0x00, 0x00, 0x00, 0x7E, p, 0x00,
                                  p,    0x00, 0x00, 0x00, 0x00, 0x0F, 0x00, 0x00, 0x00, 0x04};
    std::vector<u8> got = g_status[0];
    // The head's length, id and kind are host words in memory; the body is big-endian.
    be16_put(got.data(), static_cast<u16>(got.size()));
    be16_put(got.data() + 2, FEAT_UFN_MSG_STATUS);
    be32_put(got.data() + 4, MSG_KIND_BUILT);
    EXPECT_EQ(got, want);
}

// Two presses without a release keep the mode on, each with its UI event; the status answers 0.
TEST_F(FeatUfnTest, ExclusiveModePressedTwice) {
    EXPECT_EQ(act(FEAT_UFN_EXCLUSIVE, FEAT_UFN_PRESS), "mode_on|ui 11 0 0 1");
    EXPECT_EQ(act(FEAT_UFN_EXCLUSIVE, FEAT_UFN_KEY_EVENT), "mode_on|ui 11 0 0 1");
    EXPECT_EQ(feat_fn11_active(), 1);
    EXPECT_EQ(status(FEAT_UFN_EXCLUSIVE), 0);
}

// The CP task's end notice clears the flag with one UI event carrying its notify flag; while the
// flag is clear it changes nothing.
TEST_F(FeatUfnTest, ExclusiveModeEndedByTheCpTask) {
    in_pers([] { feat_fn11_on_cp_ended(1); });
    EXPECT_EQ(joined(), "");
    (void)act(FEAT_UFN_EXCLUSIVE, FEAT_UFN_PRESS);
    g_log.clear();
    in_pers([] { feat_fn11_on_cp_ended(0); });
    EXPECT_EQ(joined(), "ui 11 1 0 0");
    EXPECT_EQ(feat_fn11_active(), 0);
    EXPECT_EQ(status(FEAT_UFN_EXCLUSIVE), 1);
}

// The start-up restore enters the mode and says so with 0x2C31, without a UI event; restoring it
// off leaves the mode.
TEST_F(FeatUfnTest, ExclusiveModeRestored) {
    in_pers([] { feat_fn11_restore(1); });
    EXPECT_EQ(joined(), "mode_on|msg 2C31:0");
    EXPECT_EQ(feat_fn11_active(), 1);
    g_log.clear();
    in_pers([] { feat_fn11_restore(0); });
    EXPECT_EQ(joined(), "mode_off");
    EXPECT_EQ(feat_fn11_active(), 0);
}

}  // namespace
