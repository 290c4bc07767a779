// tests/net/txtmsg_powercut_test.cpp: a power cut at every flash step of one save of the received
// text-message list (NV item 83, 5,400 bytes, as a received message writes it): the next boot
// starts without a fatal error and reads no list (the old state) or the whole new record, and
// once a cut has left the new one no later cut shows the old.
#include <gtest/gtest.h>

#include <cstring>

#include "hooks/heap.h"
#include "net/txtmsg.h"
#include "platform/byteorder.h"
#include "runtime/message.h"
#include "storage/nv_store.h"
#include "tests/storage/nv_item_powercut.h"

namespace {

powercut::StepWindow *const g_window_at_start = nvcut::window();  // mapped before the first fork

constexpr int kOld = 100;
constexpr int kNew = 101;
constexpr int kTorn = 102;
constexpr char kText[] = "power check";
constexpr u32 kSource = 0x00ABCD;

int receive_text() {
    return nvcut::operation_in_pers([] {
        auto *text = static_cast<char *>(mem_alloc(sizeof kText));
        std::memcpy(text, kText, sizeof kText);
        txtmsg_post_received(text, sizeof kText - 1, kSource, 7, 0, 1000, 1);
        // Runs after the message was added (the PERS task's calls keep their order).
        msg_post_call(TASK_PERS, [](void *) { nvcut::done(); });
    });
}

int read_list() {
    nvcut::loaded();
    static u8 image[TXTMSG_RECEIVED_CAPACITY * TXTMSG_RECORD_BYTES];
    if (nv_read(TXTMSG_NV_RECEIVED, image, sizeof image) == 0) {
        return kOld;
    }
    bool whole = std::memcmp(image, kText, sizeof kText) == 0 &&
                 be32_get(image + txtmsg_rec::LENGTH) == sizeof kText - 1 &&
                 be32_get(image + txtmsg_rec::SOURCE) == kSource;
    for (u32 i = TXTMSG_RECORD_BYTES; i < sizeof image; ++i) {
        whole = whole && image[i] == 0;
    }
    return whole ? kNew : kTorn;
}

constexpr u32 PARTS = 6;  // a 5,400-byte save takes many flash steps

class ReceivedListPowerCut : public testing::TestWithParam<u32> {};

TEST_P(ReceivedListPowerCut, NoListOrTheWholeNewOneAfterACutAtEveryStep) {
    nvcut::old_or_new_at_every_cut("the received text list", GetParam(), PARTS, receive_text,
                                   read_list, kOld, kNew);
}

INSTANTIATE_TEST_SUITE_P(Net, ReceivedListPowerCut, testing::Range<u32>(0, PARTS));

}  // namespace
