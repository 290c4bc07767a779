// tests/services/rsvc_ident_test.cpp: the identity texts the PERS task answers, on a radio
// without a configuration and without a current network; the replies are kept by the PERS task.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "board/platform_table.h"
#include "services/rsvc_ident.h"
#include "storage/config_db.h"
#include "tests/ui/engine/ui_engine_fixture.h"

namespace {

class RsvcIdentTest : public UiEngineTest {
  protected:
    // The replies to a request for item addressed to node, in the PERS task.
    static std::vector<Bytes> ask(u32 item, u8 node) {
        static Bytes m;
        m.assign(16, 0);
        const TaskMessage h{16, RSVC_MSG_IDENT_REQUEST, MSG_KIND_BUILT};
        std::memcpy(m.data(), &h, sizeof h);
        m[8] = node;
        m[9] = 2;
        m[10] = board_local_platform();
        be32_put(m.data() + 12, item);
        pers_.clear();
        msg_post_call(TASK_PERS, [](void *) { rsvc_reply_identity_text(reinterpret_cast<TaskMessage *>(m.data())); });
        run();
        return sent(pers_, RSVC_MSG_IDENT_REPLY);
    }
    static std::string text(const Bytes &r) { return std::string(reinterpret_cast<const char *>(r.data() + 18), r[17]); }
};

TEST_F(RsvcIdentTest, FixedTextsAnswerOnlyRequestsForAnotherNode) {
    const u8 own = board_local_platform();
    const u8 other = own == 9 ? 10 : 9;
    EXPECT_TRUE(ask(2, own).empty());
    const auto r = ask(2, other);
    ASSERT_EQ(r.size(), 1u);
    ASSERT_EQ(r[0].size(), RSVC_IDENT_REPLY_BYTES);
    EXPECT_EQ(r[0][8], other);
    EXPECT_EQ(r[0][9], 2);
    EXPECT_EQ(r[0][10], own);
    EXPECT_EQ(r[0][11], 2);
    EXPECT_EQ(be32(r[0], 12), 2u);
    EXPECT_EQ(r[0][16], 1);
    EXPECT_EQ(r[0][17], 18);
    EXPECT_EQ(text(r[0]), "FPGA not available");
    EXPECT_EQ(r[0][18 + 18], 0) << "NUL-terminated";
    EXPECT_EQ(text(ask(1, other).at(0)), "BC not available");
    EXPECT_EQ(text(ask(12, other).at(0)), "DSP not available");
    const auto beyond = ask(14, other);
    ASSERT_EQ(beyond.size(), 1u);
    EXPECT_EQ(beyond[0][16], 0);
    EXPECT_EQ(beyond[0][17], 0);
    EXPECT_TRUE(ask(14, own).empty());
}

TEST_F(RsvcIdentTest, ConfigurationItemsAndTheIdentityWord) {
    const u8 own = board_local_platform();
    const auto id = ask(4, own);
    ASSERT_EQ(id.size(), 1u);
    EXPECT_EQ(id[0][16], 0);
    EXPECT_EQ(id[0][17], 0);
    EXPECT_EQ(be32(id[0], 84), db_unit_identity_word());
    const auto item11 = ask(11, own);  // database 1 closed: an empty text, marked as a text
    ASSERT_EQ(item11.size(), 1u);
    EXPECT_EQ(item11[0][16], 1);
    EXPECT_EQ(item11[0][17], 0);
    EXPECT_TRUE(ask(9, own).empty()) << "no current network: no reply";
    EXPECT_EQ(ask(7, own).size(), 1u);
}

}  // namespace
