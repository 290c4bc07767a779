// tests/bluetooth/btcfg_test.cpp: request 0x1D08 through the PERS task's router is answered with
// report 0x1D09; with database 1 closed the Bluetooth mode reads as off. (The configured modes
// are read in tests/bluetooth/bt_config_boot_test.cpp.)
#include "bluetooth/btcfg.h"
#include "platform/byteorder.h"

#include <cstring>
#include <vector>

#include "tests/board/board_layer_fixture.h"
#include "board/platform_table.h"
#include "services/pers_task.h"
#include "storage/config_db.h"

namespace {

std::vector<std::vector<u8>> g_pers;

class BtcfgTest : public BoardLayerTest {
  protected:
    void SetUp() override {
        BoardLayerTest::SetUp();
        g_pers.clear();
        db_init(true);
        // The UI engine takes the copy of every UI message that the PERS task forwards.
        task_create(TASK_UIMMI_ENGINE, [](TaskMessage *) {});
        task_resume(TASK_UIMMI_ENGINE);
        run();
        task_release(TASK_UIMMI_ENGINE);
        run();
        task_create(TASK_PERS, [](TaskMessage *m) {
            const u8 *b = reinterpret_cast<const u8 *>(m);
            g_pers.emplace_back(b, b + m->length);
            pers_handle_message(m);
        });
        task_resume(TASK_PERS);
        run();
        task_release(TASK_PERS);
        run();
    }
};

TEST_F(BtcfgTest, Request1D08IsAnsweredWith1D09) {
    alignas(8) u8 request[12] = {};
    const TaskMessage head{12, BTCFG_MSG_REQUEST, MSG_KIND_INLINE};
    std::memcpy(request, &head, sizeof head);
    msg_send_copy(TASK_PERS, reinterpret_cast<const TaskMessage *>(request));
    run();
    ASSERT_EQ(g_pers.size(), 2u);
    const std::vector<u8> &r = g_pers[1];
    ASSERT_EQ(r.size(), BTCFG_REPORT_BYTES);
    u16 id = 0;
    std::memcpy(&id, r.data() + 2, sizeof id);
    const u32 words[3] = {be32_get(r.data() + 12), be32_get(r.data() + 16),
                          be32_get(r.data() + 20)};
    EXPECT_EQ(id, BTCFG_MSG_REPORT);
    EXPECT_EQ(r[8], board_local_platform());
    EXPECT_EQ(r[9], 0);
    EXPECT_EQ(r[10], board_local_platform());
    EXPECT_EQ(r[11], 0);
    EXPECT_EQ(words[0], 0u);
    EXPECT_EQ(words[1], 1u);
    EXPECT_EQ(words[2], 0u);  // database 1 closed: off
}

}  // namespace
