// tests/features/feat_inhibit_test.cpp: radio inhibit over the flash marker and NV item 32: the
// marker wins over the stored state, a temporary inhibit never weakens a permanent one, an
// uninhibit clears both; a change that cannot be written is reported, kept pending and told to
// nobody until it is; the instrumentation's uninhibit only in the test personality; the listener
// list's order, growth and release; the radio event list.
#include "features/feat_inhibit.h"

#include <cstring>
#include <vector>

#include "features/feat_radio_event.h"
#include "platform/byteorder.h"
#include "serial/sci_inhibit.h"
#include "storage/nv_store.h"
#include "tests/ui/engine/ui_engine_fixture.h"

namespace {

void erased_image(void *, u32, u32, u32 length, void *dest) { std::memset(dest, 0xFF, length); }

std::vector<u32> g_heard;
void listener_a(const u32 *state) { g_heard.push_back(0xA0 | *state); }
void listener_b(const u32 *state) { g_heard.push_back(0xB0 | *state); }
void listener_c(const u32 *state) { g_heard.push_back(0xC0 | *state); }

class FeatInhibitTest : public UiEngineTest {
  protected:
    void SetUp() override {
        UiEngineTest::SetUp();
        attach_flash_with_dsp_image();  // region 1 erased: no marker
        g_heard.clear();
    }
    // NV item 32 as stored: {state, source}, big-endian.
    static std::pair<u32, u32> stored() {
        u8 image[FEAT_INHIBIT_NV_BYTES] = {};
        nv_read(NV_ITEM_RADIO_INHIBIT, image, sizeof image);
        return {be32_get(image), be32_get(image + 4)};
    }
    // The store loaded, with an outer session kept open: the inner sessions write the working
    // copies, and the write-back that would wait for the DATABASE task never starts.
    static void load_nv() {
        nv_test_load_from(false, erased_image, nullptr);
        ASSERT_TRUE(nv_begin());
    }
};

TEST_F(FeatInhibitTest, TheMarkerHoldsThePermanentInhibitWhateverTheStoreSays) {
    load_nv();
    EXPECT_FALSE(feat_inhibit_active());

    // Marker set, NV item 32 holding 0: permanently inhibited.
    ASSERT_TRUE(sci_inhibit_marker_write(1));
    EXPECT_TRUE(feat_inhibit_active());
    EXPECT_TRUE(feat_inhibit_permanent());
    EXPECT_EQ(sci_inhibited(), 1u);

    struct Step {
        u32 request;
        u32 source;
        u32 written;  // the state that results
        u32 marker;
    };
    const Step steps[] = {
        {1, 1, 2, 1},  // a temporary inhibit leaves the permanent one
        {0, 1, 0, 0},  // an uninhibit ends it: marker and state cleared
        {1, 2, 1, 0},
        {2, 2, 2, 1},
        {1, 1, 2, 1},
        {0, 2, 0, 0},
    };
    feat_inhibit_add_listener(listener_a);
    for (const Step &s : steps) {
        SCOPED_TRACE(testing::Message() << "request " << s.request << " from " << s.source);
        EXPECT_EQ(feat_inhibit_set(s.request, s.source), s.written);
        EXPECT_EQ(stored(), std::make_pair(s.written, s.source));
        EXPECT_EQ(sci_inhibit_marker_read(), s.marker);
        EXPECT_EQ(feat_inhibit_permanent(), s.written == 2);
        ASSERT_FALSE(g_heard.empty());
        EXPECT_EQ(g_heard.back(), 0xA0 | s.written);
    }
    EXPECT_EQ(g_heard.size(), std::size(steps));
}

// A permanent inhibit whose NV item cannot be written leaves the marker alone too (a set marker
// alone would read as 2 with no listener told); the retry timer writes it once the store opens.
TEST_F(FeatInhibitTest, AChangeThatCannotBeWrittenStaysPendingAndItsTimerWritesItLater) {
    // No NV store loaded: no session can be opened.
    feat_inhibit_add_listener(listener_a);
    evlog_test_clear();
    EXPECT_EQ(feat_inhibit_set(2, 2), FEAT_INHIBIT_NOT_WRITTEN);
    EXPECT_TRUE(recorded(FEAT_INHIBIT_EVLOG_NOT_WRITTEN));
    EXPECT_TRUE(feat_inhibit_pending());
    EXPECT_TRUE(g_heard.empty());
    EXPECT_EQ(sci_inhibit_marker_read(), 0u);
    EXPECT_FALSE(feat_inhibit_active());  // nothing pretends the radio is inhibited

    // The timer's retry fails again while the store is closed, and is armed again.
    kernel_advance_ms(FEAT_INHIBIT_RETRY_MS + 10);
    run();
    EXPECT_TRUE(feat_inhibit_pending());
    EXPECT_TRUE(g_heard.empty());

    load_nv();
    kernel_advance_ms(FEAT_INHIBIT_RETRY_MS + 10);
    run();
    kernel_advance_ms(100);  // the marker's flash program
    run();
    EXPECT_FALSE(feat_inhibit_pending());
    EXPECT_EQ(stored(), std::make_pair(2u, 2u));
    EXPECT_EQ(sci_inhibit_marker_read(), 1u);
    EXPECT_EQ(g_heard, (std::vector<u32>{0xA2}));
    EXPECT_EQ(feat_inhibit_retry(), 2u) << "nothing pending: the state";
}

TEST_F(FeatInhibitTest, TheCommandsUninhibitEndsAPermanentInhibitOnlyInTheTestPersonality) {
    load_nv();
    ASSERT_EQ(feat_inhibit_set(2, 2), 2u);
    evlog_test_clear();
    EXPECT_EQ(feat_inhibit_clear_by_command(false), FEAT_INHIBIT_NOT_WRITTEN);
    EXPECT_TRUE(feat_inhibit_permanent());
    EXPECT_TRUE(recorded(FEAT_INHIBIT_EVLOG_COMMAND));
    evlog_test_clear();
    EXPECT_EQ(feat_inhibit_clear_by_command(true), 0u);
    EXPECT_FALSE(feat_inhibit_active());
    EXPECT_TRUE(recorded(FEAT_INHIBIT_EVLOG_COMMAND));
}

TEST_F(FeatInhibitTest, ListenersAreKeptOnceInOrderAndTheListGoesWithTheLast) {
    load_nv();
    feat_inhibit_add_listener(nullptr);
    EXPECT_EQ(feat_inhibit_listener_capacity(), 0u);
    feat_inhibit_add_listener(listener_a);
    feat_inhibit_add_listener(listener_b);
    feat_inhibit_add_listener(listener_a);  // moved to the end, never twice
    EXPECT_EQ(feat_inhibit_listener_count(), 2u);
    feat_inhibit_add_listener(listener_c);
    EXPECT_EQ(feat_inhibit_listener_capacity(), 4u);  // three grow the array from 2 to 4
    feat_inhibit_set(1, 1);
    EXPECT_EQ(g_heard, (std::vector<u32>{0xB1, 0xA1, 0xC1}));

    feat_inhibit_remove_listener(listener_b);
    feat_inhibit_remove_listener(listener_a);
    feat_inhibit_remove_listener(listener_c);
    EXPECT_EQ(feat_inhibit_listener_capacity(), 0u);  // freed with the last
    feat_inhibit_add_listener(listener_b);
    EXPECT_EQ(feat_inhibit_listener_capacity(), 2u);
}

std::vector<u32> g_events;
void event_a(u32 e) { g_events.push_back(0xA00 | e); }
void event_b(u32 e) { g_events.push_back(0xB00 | e); }

TEST_F(FeatInhibitTest, RadioEventsReachTheirListenersOnlyOnceTheListExists) {
    g_events.clear();
    feat_radio_event_reset_for_tests();  // as before the PERS start (the fixture ran it)
    EXPECT_EQ(feat_radio_event_add_listener(event_a), 0u);  // refused
    feat_radio_event_notify(1);
    EXPECT_TRUE(g_events.empty());

    feat_radio_event_init();
    EXPECT_EQ(feat_radio_event_add_listener(event_a), 1u);
    EXPECT_EQ(feat_radio_event_add_listener(event_b), 1u);
    EXPECT_EQ(feat_radio_event_add_listener(event_a), 1u);  // already there: kept once
    EXPECT_EQ(feat_radio_event_add_listener(event_b), 1u);
    feat_radio_event_notify(6);
    feat_radio_event_remove_listener(event_a);
    feat_radio_event_notify(0x20);
    EXPECT_EQ(g_events, (std::vector<u32>{0xA06, 0xB06, 0xB20}));
    EXPECT_EQ(feat_radio_event_listener_count(), 1u);
}

}  // namespace
