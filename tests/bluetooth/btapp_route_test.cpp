// tests/bluetooth/btapp_route_test.cpp: the route event 0x1CCB the PERS task is told of (routes
// above 9 as 1, route 9 never sent), with fixed bytes.
#include "bluetooth/btapp_route.h"

#include <vector>

#include "board/platform_table.h"
#include "platform/byteorder.h"
#include "tests/board/board_layer_fixture.h"
#include "tests/support/evlog_seen.h"

namespace {

std::vector<std::vector<u8>> g_pers;

class BtappRouteTest : public BoardLayerTest {
  protected:
    void SetUp() override {
        BoardLayerTest::SetUp();
        g_pers.clear();
        task_create(TASK_PERS, [](TaskMessage *m) {
            const u8 *b = reinterpret_cast<const u8 *>(m);
            g_pers.emplace_back(b, b + m->length);
        });
        task_resume(TASK_PERS);
        run();
        task_release(TASK_PERS);
        run();
    }
};

TEST_F(BtappRouteTest, RoutesAbove9AreSentAs1AndRoute9IsNotSent) {
    struct Case {
        u32 route;
        int sent;
    };
    const Case kCases[] = {{0, 0}, {8, 8}, {10, 1}, {9, -1}};
    for (const Case &c : kCases) {
        g_pers.clear();
        btapp_post_audio_route_event(5, c.route);
        run();
        if (c.sent < 0) {
            EXPECT_TRUE(g_pers.empty());
            EXPECT_TRUE(evlog_test_seen(BTAPP_EVLOG_ROUTE_9));
            continue;
        }
        ASSERT_EQ(g_pers.size(), 1u) << c.route;
        const std::vector<u8> &m = g_pers[0];
        ASSERT_EQ(m.size(), BTAPP_ROUTE_EVENT_BYTES);
        EXPECT_EQ(m[8], board_local_platform());
        EXPECT_EQ(m[9], 8);
        EXPECT_EQ(m[11], 2);
        EXPECT_EQ(be32_get(m.data() + 12), 5u);
        EXPECT_EQ(be32_get(m.data() + 16), static_cast<u32>(c.sent));
    }
}

}  // namespace
