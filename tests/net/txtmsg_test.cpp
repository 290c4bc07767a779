// The stored text-message lists: the records' bytes in NV items 83 and 84, the reload at a start
// (ids from 1, an empty record ends a list, no record is stored without text), a full list
// dropping its front record, the place a message marked read takes, delivery results, the UI's
// requests and their answers, the details message, and the spaced writes of the items.
#include <cstring>
#include <string>
#include <vector>

#include "hooks/heap.h"
#include "net/txtmsg.h"
#include "platform/byteorder.h"
#include "storage/config_db.h"
#include "storage/nv_store.h"
#include "storage/nvdefer.h"
#include "tests/runtime/task_fixture.h"
#include "tests/support/evlog_seen.h"
#include "ui/engine/uimsg_head.h"

namespace {

using Bytes = std::vector<u8>;

std::vector<Bytes> g_messages;  // what the lists sent to the PERS task
u32 g_writes[2];                // NV writes of items 83 and 84

void erased_image(void *, u32, u32, u32 length, void *dest) { std::memset(dest, 0xFF, length); }

class TxtmsgTest : public TaskTest {
  protected:
    void SetUp() override {
        TaskTest::SetUp();
        bind(TASK_PERS, [](TaskMessage *m) {
            const u8 *b = reinterpret_cast<const u8 *>(m);
            g_messages.emplace_back(b, b + m->length);
        });
        db_init(true);  // no configuration database open
        nv_test_load_from(false, erased_image, nullptr);
        ASSERT_TRUE(nv_begin());  // an outer session: the writes stay in RAM
        nvdefer_reset_for_tests();
        evlog_test_clear();
        txtmsg_reset_for_tests();
        txtmsg_init();
        g_messages.clear();
        g_writes[0] = g_writes[1] = 0;
    }
    void TearDown() override {
        txtmsg_reset_for_tests();
        nvdefer_reset_for_tests();
        nv_test_unload();
        db_test_reset();
        TaskTest::TearDown();
    }
    static void receive(const std::string &text, u32 source = 100, u32 time = 1000,
                        u32 destination = 7, u16 channel = 3) {
        receive_bytes(text, static_cast<u32>(text.size()), source, time, destination, channel);
    }
    static void receive_bytes(const std::string &bytes, u32 length, u32 source, u32 time,
                              u32 destination, u16 channel) {
        auto *copy = static_cast<char *>(mem_alloc(static_cast<u32>(bytes.size() + 1)));
        std::memcpy(copy, bytes.data(), bytes.size() + 1);
        txtmsg_post_received(copy, length, source, destination,
                             destination >= TXTMSG_GROUP_ID_FIRST ? 1 : 0, time, channel);
        run();
    }
    // A restart after the power-down flush.
    static void restart() {
        txtmsg_flush();
        txtmsg_reset_for_tests();
        txtmsg_init();
    }
    static std::vector<u16> ids_of(u32 list) {
        std::vector<u16> ids;
        for (u16 i = 0;; ++i) {
            u16 id = 0;
            const u32 found = list == 0 ? txtmsg_read_received(i, 0, nullptr, nullptr, nullptr,
                                                               nullptr, nullptr, nullptr, nullptr,
                                                               nullptr, &id)
                                        : txtmsg_read_sent(i, 0, nullptr, nullptr, nullptr, nullptr,
                                                           nullptr, nullptr, nullptr, nullptr, &id);
            if (found == 0) {
                return ids;
            }
            ids.push_back(id);
        }
    }
    static std::string text_at(u16 index) {
        char text[TXTMSG_NAME_MAX + 1];
        (void)txtmsg_read_received(index, sizeof text, text, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, nullptr);
        return text;
    }
    static std::vector<u16> ids_sent(MessageId id) {
        std::vector<u16> out;
        for (const Bytes &m : g_messages) {
            if (be16_get_host(m) == id) {
                out.push_back(id == uimsg_1d7c::ID ? be16_get(&m[uimsg_1d7c::CHANGED_ID]) : 0);
            }
        }
        return out;
    }
    static u16 be16_get_host(const Bytes &m) {
        u16 id;
        std::memcpy(&id, &m[2], 2);
        return id;
    }
    static const Bytes *last(MessageId id) {
        for (auto it = g_messages.rbegin(); it != g_messages.rend(); ++it) {
            if (be16_get_host(*it) == id) {
                return &*it;
            }
        }
        return nullptr;
    }
    static void request(u32 operation, u32 list, u16 id) {
        UiMessageBuf<uimsg_1d67::BYTES> m(uimsg_1d67::ID);
        m.address(3, 2, 9, 5);
        m.put32(uimsg_1d67::OPERATION, operation);
        m.put32(uimsg_1d67::LIST, list);
        m.put16(uimsg_1d67::MESSAGE_ID, id);
        txtmsg_handle_ui_request(m.msg());
        run();
    }
};

TEST_F(TxtmsgTest, RecordsAreStoredBigEndianAndReloadedWithIdsFromOne) {
    receive("hello", 0x123456, 0x5F000001, 0xFEF001, 0x0102);
    receive("", 200);  // never stored: an empty record would end the list at the next start
    receive("second", 300, 0x5F000002);
    ASSERT_EQ(txtmsg_received_count(), 2u);
    EXPECT_EQ(txtmsg_add_sent(reinterpret_cast<const u8 *>("out"), 3, 42, 9, 0, 0x0A0B), 1u);
    EXPECT_EQ(txtmsg_add_sent(reinterpret_cast<const u8 *>(""), 0, 42, 9, 0, 0), 0u);

    txtmsg_flush();
    static u8 image[TXTMSG_RECEIVED_CAPACITY * TXTMSG_RECORD_BYTES];
    ASSERT_EQ(nv_read(TXTMSG_NV_RECEIVED, image, sizeof image), 1);
    const u8 head[] = {'h', 'e', 'l', 'l', 'o'};
    EXPECT_EQ(Bytes(image, image + 5), Bytes(head, head + 5));
    EXPECT_EQ(Bytes(image + 160, image + 180),
              (Bytes{0, 0, 0, 5, 0x5F, 0, 0, 1, 0, 0xFE, 0xF0, 0x01, 0, 0x12, 0x34, 0x56, 0x01,
                     0x02, 0x01, 0}));
    EXPECT_EQ(image[180], 's');
    EXPECT_EQ(image[360], 0);  // the third record is empty

    static u8 sent[TXTMSG_SENT_CAPACITY * TXTMSG_RECORD_BYTES];
    ASSERT_EQ(nv_read(TXTMSG_NV_SENT, sent, sizeof sent), 1);
    EXPECT_EQ(Bytes(sent + 160, sent + 180),
              (Bytes{0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 42, 0, 0, 0, 9, 0x0A, 0x0B, 0, 0}));

    // After a restart the ids start again from 1; an empty record ends the list there.
    receive("third", 400, 0x5F000003);
    restart();
    EXPECT_EQ(ids_of(0), (std::vector<u16>{1, 2, 3}));
    ASSERT_TRUE(nv_begin());
    image[180] = 0;  // a damaged second record
    nv_write(TXTMSG_NV_RECEIVED, image, sizeof image);
    nv_end(nullptr);
    restart();
    EXPECT_EQ(txtmsg_received_count(), 1u);
    EXPECT_EQ(text_at(0), "hello");
    EXPECT_EQ(ids_of(1), (std::vector<u16>{1}));
}

TEST_F(TxtmsgTest, AFullListDropsItsFrontRecordAndAnnouncesBoth) {
    for (u32 i = 0; i < TXTMSG_RECEIVED_CAPACITY; ++i) {
        receive("m" + std::to_string(i), 100 + i, 1000 + i);
    }
    txtmsg_mark_read(5);  // the only read record goes to the front
    run();
    g_messages.clear();
    receive("newest", 999, 5000);
    EXPECT_EQ(txtmsg_received_count(), TXTMSG_RECEIVED_CAPACITY);
    EXPECT_EQ(ids_of(0).front(), 1u);  // record 5 (read) is gone
    EXPECT_EQ(text_at(0), "m0");
    EXPECT_EQ(text_at(TXTMSG_RECEIVED_CAPACITY - 1), "newest");
    // The deletion's announcement (no id), then the addition's (the new id), then its details.
    EXPECT_EQ(ids_sent(uimsg_1d7c::ID), (std::vector<u16>{TXTMSG_NO_ID, 31}));
    EXPECT_EQ(ids_sent(TXTMSG_MSG_RECEIVED_CHANGED).size(), 2u);
    const Bytes *details = last(uimsg_1d5c::ID);
    ASSERT_NE(details, nullptr);
    EXPECT_EQ(be32_get(&(*details)[uimsg_1d5c::KIND]), uimsg_1d5c::KIND_NEW);
    EXPECT_EQ(be16_get(&(*details)[uimsg_1d5c::MESSAGE_ID]), 31u);
}

TEST_F(TxtmsgTest, AMessageMarkedReadGoesBehindTheOlderReadOnes) {
    struct Case {
        const char *name;
        std::vector<u32> times;  // arrival order
        std::vector<u16> read_first;
        u16 marked;
        std::vector<u16> order;  // ids afterwards
    };
    const Case cases[] = {
        {"the only unread, every read one newer", {30, 10, 20}, {1}, 2, {2, 1, 3}},
        {"equal time goes before", {10, 20, 10}, {1, 2}, 3, {3, 1, 2}},
        {"after an older read one", {10, 30, 20}, {1, 2}, 3, {1, 3, 2}},
        {"already read: nothing", {10, 20}, {1}, 1, {1, 2}},
        {"unknown id: nothing", {10, 20}, {}, 9, {1, 2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        txtmsg_clear_received();
        restart();
        for (u32 t : c.times) {
            receive("x", 1, t);
        }
        for (u16 id : c.read_first) {
            txtmsg_mark_read(id);
        }
        txtmsg_mark_read(c.marked);
        EXPECT_EQ(ids_of(0), c.order);
    }
}

TEST_F(TxtmsgTest, ADeliveryResultReplacesDestinationAndField) {
    const u16 id = txtmsg_add_sent(reinterpret_cast<const u8 *>("ping"), 4, 42, 9, 0, 77);
    EXPECT_EQ(txtmsg_sent_pending_count(), 1u);
    txtmsg_post_sent_status(id, 19, 0xABCDEF);
    txtmsg_post_sent_status(99, 1, 1);  // not listed: ignored
    run();
    u32 destination = 0;
    u16 field = 0;
    u8 result = 0;
    ASSERT_EQ(txtmsg_read_sent(0, 0, nullptr, nullptr, nullptr, &destination, nullptr, &result,
                               &field, nullptr, nullptr),
              1u);
    EXPECT_EQ(destination, 0xABCDEFu);
    EXPECT_EQ(field, 19u);
    EXPECT_EQ(result, 1u);
    EXPECT_EQ(txtmsg_sent_pending_count(), 0u);
    // Past the count: zeros and a field of 0xFFFF.
    EXPECT_EQ(txtmsg_read_sent(1, 0, nullptr, nullptr, nullptr, &destination, nullptr, &result,
                               &field, nullptr, nullptr),
              0u);
    EXPECT_EQ(destination, 0u);
    EXPECT_EQ(field, 0xFFFFu);
}

TEST_F(TxtmsgTest, UiRequestsAreCarriedOutAndAnswered) {
    receive("one", 1, 10);
    receive("two", 2, 20);
    (void)txtmsg_add_sent(reinterpret_cast<const u8 *>("out"), 3, 42, 9, 0, 0);
    struct Case {
        const char *name;
        u32 operation, list;
        u16 id;
        int result;  // -1: no answer
        MessageId details;
        u16 received_after;
    };
    const Case cases[] = {
        {"open a received one", 0, 0, 2, -1, uimsg_1d5c::ID, 2},
        {"open an unknown one", 0, 0, 9, 0, 0, 2},
        {"open in no list", 0, 7, 1, 0, 0, 2},
        {"mark", 4, 0, 1, -1, 0, 2},
        {"newest unseen", 5, 0, 0, -1, uimsg_1d5c::ID, 2},
        {"mark read", 3, 0, 2, -1, 0, 2},
        {"none unseen left", 5, 0, 0, 0, 0, 2},
        {"delete in no list", 1, 5, 1, 0, 0, 2},
        {"delete", 1, 0, 1, 1, 0, 1},
        {"unknown operation", 6, 0, 0, 0, 0, 1},
        {"delete all", 2, 0, 0, 1, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        g_messages.clear();
        request(c.operation, c.list, c.id);
        const Bytes *answer = last(uimsg_1d68::ID);
        if (c.result < 0) {
            EXPECT_EQ(answer, nullptr);
        } else {
            ASSERT_NE(answer, nullptr);
            EXPECT_EQ((Bytes{(*answer)[8], (*answer)[9]}), (Bytes{9, 5}));  // to the requester
            EXPECT_EQ(be32_get(&(*answer)[uimsg_1d68::OPERATION]), c.operation);
            EXPECT_EQ(be32_get(&(*answer)[uimsg_1d68::LIST]), c.list);
            EXPECT_EQ((*answer)[uimsg_1d68::RESULT], c.result);
        }
        EXPECT_EQ(last(uimsg_1d5c::ID) != nullptr, c.details != 0);
        EXPECT_EQ(txtmsg_received_count(), c.received_after);
    }
    EXPECT_EQ(txtmsg_sent_count(), 1u);
}

TEST_F(TxtmsgTest, DetailsOfAGroupMessageAndALongTextCutOnACharacterBoundary) {
    // 159 ASCII bytes and a two-byte character across the 160th: 159 are kept, with an event.
    const std::string text = std::string(159, 'a') + "\xC3\xA9" + "zz";
    receive_bytes(text, static_cast<u32>(text.size()), 0x00BEEF, 0, 0xFEF123, 4);
    EXPECT_TRUE(evlog_test_seen(TXTMSG_EVLOG_TEXT_CUT));
    const Bytes *d = last(uimsg_1d5c::ID);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->size(), uimsg_1d5c::BYTES);
    EXPECT_EQ(be32_get(&(*d)[uimsg_1d5c::DEST_TYPE]), 2u);
    EXPECT_EQ(be16_get(&(*d)[uimsg_1d5c::TEXT_LENGTH]), 159u);
    EXPECT_EQ((*d)[uimsg_1d5c::TEXT + 159], 0);
    EXPECT_EQ(be32_get(&(*d)[uimsg_1d5c::SOURCE]), 0x00BEEFu);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&(*d)[uimsg_1d5c::SOURCE_TEXT]),
                          (*d)[uimsg_1d5c::SOURCE_TEXT_LENGTH]),
              "48879");
    EXPECT_EQ(be32_get(&(*d)[uimsg_1d5c::DESTINATION]), 0xFEF123u);
    EXPECT_EQ(be16_get(&(*d)[uimsg_1d5c::GROUP]), 0xF123u);
    EXPECT_EQ((*d)[uimsg_1d5c::TIME_SET], 0);  // no time
    EXPECT_EQ(be16_get(&(*d)[uimsg_1d5c::CHANNEL]), 4u);
    EXPECT_EQ((*d)[uimsg_1d5c::UNSEEN_COUNT], 1u);
    EXPECT_EQ((*d)[uimsg_1d5c::ALERT], 1u);
}

}  // namespace

// The writes of the two items are counted.
extern "C" {
void __real__Z8nv_writejPKvj(u32 item, const void *data, u32 length);
void __wrap__Z8nv_writejPKvj(u32 item, const void *data, u32 length) {
    if (item == TXTMSG_NV_RECEIVED || item == TXTMSG_NV_SENT) {
        ++g_writes[item - TXTMSG_NV_RECEIVED];
    }
    __real__Z8nv_writejPKvj(item, data, length);
}
}

namespace {

TEST_F(TxtmsgTest, TheItemsAreWrittenAtMostOnceAMinuteAndAtTheFlush) {
    receive("a");  // the first change since the start: at once
    EXPECT_EQ(g_writes[0], 1u);
    receive("b");
    txtmsg_mark_read(1);
    EXPECT_EQ(g_writes[0], 1u);  // held inside the minute
    kernel_advance_ms(61000);
    run();
    EXPECT_EQ(g_writes[0], 2u);  // written when the minute is over
    EXPECT_EQ(txtmsg_received_count(), 2u);
    receive("c");
    EXPECT_EQ(g_writes[0], 2u);
    EXPECT_EQ(nvdefer_flush_all(), 1u);  // the power-down flush
    EXPECT_EQ(g_writes[0], 3u);
    EXPECT_EQ(g_writes[1], 0u);  // the sent list did not change
    restart();
    EXPECT_EQ(txtmsg_received_count(), 3u);
}

}  // namespace
