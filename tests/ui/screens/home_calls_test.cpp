// tests/ui/screens/home_calls_test.cpp: the home screen's reactions to call events 0x1C0F by kind
// and code, without a home window: the UI events, notices and the repeat of event 56 they start
// are recorded by wrappers (tests/ui/screens/CMakeLists.txt).
#include "ui/screens/home/home_calls.h"

#include <string>
#include <tuple>

#include "tests/ui/engine/ui_engine_fixture.h"
#include "ui/engine/uimsg_head.h"

namespace {

std::vector<std::pair<u32, u32>> g_events;  // start, code
std::vector<u32> g_notices;
std::vector<std::string> g_steps;

}  // namespace

extern "C" void __wrap__Z11UiPostEventhjj(u8 start, u32 code, u32) { g_events.emplace_back(start, code); }
extern "C" void __wrap__Z15ShowTimedNoticej(u32 text) { g_notices.push_back(text); }
extern "C" void __wrap__Z18scr_notice_refreshj(u32 text) { g_notices.push_back(text); }
extern "C" void __wrap__Z23ui_event56_repeat_startv() { g_steps.push_back("56 on"); }
extern "C" void __wrap__Z22ui_event56_repeat_stopv() { g_steps.push_back("56 off"); }
extern "C" void __wrap__Z18ui_call_alert_stopv() { g_steps.push_back("alert stop"); }
extern "C" void __wrap__Z17ui_call_alert_endv() { g_steps.push_back("alert end"); }

namespace {

class HomeCallsTest : public UiEngineTest {
  protected:
    void SetUp() override {
        UiEngineTest::SetUp();
        clear();
    }
    static void clear() {
        g_events.clear();
        g_notices.clear();
        g_steps.clear();
    }
    static void event(u32 kind, u32 code, u32 value = 0) {
        UiMessageBuf<24> m(0x1C0F);
        m.put32(12, kind);
        m.put32(16, code);
        m.put32(20, value);
        home_call_event(nullptr, nullptr, m.msg());
    }
};

TEST_F(HomeCallsTest, CallEventCodesGiveTheirEventsAndNotices) {
    struct Row {
        u32 kind, code, value;
        std::vector<std::pair<u32, u32>> events;
        std::vector<u32> notices;
    };
    // The entry restores' stops of events 65 and 66 go through ui_post_event_stop, not seen here.
    const Row rows[] = {
        {1, 2, 0, {{1, 139}}, {10}},
        {7, 4, 0, {{1, 57}}, {6}},
        {1, 15, 0, {{1, 57}}, {25}},
        {1, 18, 0, {{1, 138}}, {}},
        {1, 19, 0, {}, {143}},
        {1, 21, 0, {{1, 139}}, {331}},
        {1, 24, 0, {{1, 56}}, {131}},
        {1, 26, 0, {{1, 80}}, {382}},
        {1, 27, 1, {}, {}},  // value 1: no alert
        {1, 27, 0, {{1, 57}}, {476}},
        {1, 30, 0, {{1, 80}}, {20}},
        {1, 32, 0, {}, {383}},
        {7, 39, 0, {}, {534}},  // taken with its notice
        {7, 39, 1, {}, {}},
        {5, 2, 0, {}, {}},      // kind 5: nothing
        {1, 99, 0, {}, {}},     // an unknown code: nothing
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(std::to_string(r.kind) + "/" + std::to_string(r.code));
        clear();
        event(r.kind, r.code, r.value);
        EXPECT_EQ(g_events, r.events);
        EXPECT_EQ(g_notices, r.notices);
    }
}

// Event 56 repeats from a code-17 event until the next call event; kind 4 stops the call alert and
// kind 6 ends it unless its code is 34.
TEST_F(HomeCallsTest, TheRepeatOfEvent56EndsAtTheNextCallEvent) {
    event(1, 17);
    EXPECT_EQ(g_notices, std::vector<u32>{35});
    event(7, 17);  // a second code-17 event keeps it running
    event(1, 2);
    event(1, 2);
    event(4, 0);
    event(6, 34);
    event(6, 1);
    EXPECT_EQ(g_steps, (std::vector<std::string>{"56 on", "56 on", "56 off", "alert stop",
                                                 "alert end"}));
}

}  // namespace
