// The SAP 29 notice: the 7-byte unit built from message 0x0C57's fields, its destination, and the
// requests that send nothing.
#include <cstring>
#include <vector>

#include "BaseLibrary/bytebuffer.h"
#include "net/pdnet_bearer.h"
#include "net/pdnet_gate.h"
#include "runtime/message.h"
#include "tests/runtime/task_fixture.h"

namespace {
struct Sent {
    u32 sap;
    u32 mfid;
    u32 mode;
    u32 dest;
    u8 use_grant;
    std::vector<u8> bytes;
};
std::vector<Sent> g_sent;
}  // namespace

// The gate is replaced (see CMakeLists.txt): the test sees what the notice posts.
extern "C" void __wrap__Z19pdnet_post_sap_sendPK13PdnetSendItem(const PdnetSendItem *item) {
    std::vector<u8> b(bbuf_unread(item->unit));
    bbuf_read(item->unit, b.data(), static_cast<u16>(b.size()));
    bbuf_free(item->unit);
    g_sent.push_back({item->sap, item->mfid, item->mode, item->destination_llid, item->use_grant, b});
}

namespace {

class PdnetNoticeTest : public TaskTest {
  protected:
    void SetUp() override {
        TaskTest::SetUp();
        bind(TASK_CP, [](TaskMessage *) {});
        bind(TASK_PERS, [](TaskMessage *) {});
        g_sent.clear();
    }
};

struct Case {
    u32 request;
    u8 has_dest;
    u8 suppress;
    bool sent;
    u32 dest;
};

TEST_F(PdnetNoticeTest, NoticeUnitFromTheRequest) {
    const Case cases[] = {
        {1, 1, 0, true, 0x00ABCDEF},
        {1, 0, 0, true, 0},
        {2, 1, 0, false, 0},
        {1, 1, 1, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.request * 100 + c.has_dest * 10 + c.suppress);
        g_sent.clear();
        alignas(8) u8 m[32] = {};
        const TaskMessage head{sizeof m, PDNET_MSG_NOTICE, 0};
        std::memcpy(m, &head, sizeof head);
        const u32 word8 = 0x11223344, dest = 0x00ABCDEF;
        const u16 half = 0xBEEF;
        std::memcpy(m + PDNET_NOTICE_OFF_WORD8, &word8, 4);
        std::memcpy(m + PDNET_NOTICE_OFF_REQUEST, &c.request, 4);
        std::memcpy(m + PDNET_NOTICE_OFF_HALF16, &half, 2);
        m[PDNET_NOTICE_OFF_BYTE18] = 0x5A;
        std::memcpy(m + PDNET_NOTICE_OFF_DEST, &dest, 4);
        m[PDNET_NOTICE_OFF_HAS_DEST] = c.has_dest;
        m[PDNET_NOTICE_OFF_SUPPRESS] = c.suppress;
        pdnet_notice_post(reinterpret_cast<const TaskMessage *>(m));
        run();
        if (!c.sent) {
            EXPECT_TRUE(g_sent.empty());
            continue;
        }
        ASSERT_EQ(g_sent.size(), 1u);
        EXPECT_EQ(g_sent[0].sap, 29u);
        EXPECT_EQ(g_sent[0].mfid, 144u);
        EXPECT_EQ(g_sent[0].mode, 0u);
        EXPECT_EQ(g_sent[0].use_grant, 0);
        EXPECT_EQ(g_sent[0].dest, c.dest);
        EXPECT_EQ(g_sent[0].bytes, (std::vector<u8>{0x01, 0x44, 0xBE, 0xEF, 0x5A, 0x00, 0x00}));
    }
}

}  // namespace
