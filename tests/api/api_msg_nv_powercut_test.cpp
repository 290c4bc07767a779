// tests/api/api_msg_nv_powercut_test.cpp: a power cut at every flash step of one save of the
// application interface's received lists, as a received message writes them: the status list
// (NV item 24, 644 bytes) on a received status, the text list with the current request (NV item
// 0, 5,020 bytes) on a received text. The next boot starts without a fatal error and reads no
// list (the old state) or the whole new one, and once a cut has left the new one no later cut
// shows the old. The radio is programmed with the default configuration, so its normal start
// starts the interface.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "api/api_core.h"
#include "api/api_statusmsg.h"
#include "api/api_textmsg.h"
#include "platform/byteorder.h"
#include "platform/kernel/kernel.h"
#include "runtime/message.h"
#include "tests/storage/nv_item_powercut.h"
#include "ui/engine/uimsg_head.h"

namespace {

powercut::StepWindow *const g_window_at_start = nvcut::window();  // mapped before the first fork

constexpr int kOld = 100;
constexpr int kNew = 101;
constexpr int kTorn = 102;
constexpr char kSource[] = "4711";
constexpr char kText[] = "power check";

// The interface takes the radio's messages once the PERS task's normal start has started it.
void wait_for_the_interface() {
    while (!api_is_started()) {
        kthread_delay(10);
    }
}

int receive_status() {
    wait_for_the_interface();
    return nvcut::operation_in_pers([] {
        alignas(8) static u8 m[api_1d5e::BYTES];
        std::memset(m, 0, sizeof m);
        *reinterpret_cast<TaskMessage *>(m) = TaskMessage{sizeof m, api_1d5e::ID, MSG_KIND_INLINE};
        be32_put(m + api_1d5e::VALUE, 9);
        be32_put(m + api_1d5e::SOURCE, 4711);
        std::memcpy(m + api_1d5e::SOURCE_TEXT, kSource, sizeof kSource - 1);
        be16_put(m + api_1d5e::SOURCE_LENGTH, sizeof kSource - 1);
        be32_put(m + api_1d5e::DEST_TYPE, 1);
        api_dispatch_event(reinterpret_cast<const TaskMessage *>(m));
        nvcut::done();
    });
}

int receive_text() {
    wait_for_the_interface();
    return nvcut::operation_in_pers([] {
        alignas(8) static u8 m[uimsg_1d5c::BYTES];
        std::memset(m, 0, sizeof m);
        *reinterpret_cast<TaskMessage *>(m) = TaskMessage{sizeof m, uimsg_1d5c::ID, MSG_KIND_INLINE};
        be32_put(m + uimsg_1d5c::DEST_TYPE, 1);
        be16_put(m + uimsg_1d5c::TEXT_LENGTH, sizeof kText - 1);
        std::memcpy(m + uimsg_1d5c::TEXT, kText, sizeof kText - 1);
        be32_put(m + uimsg_1d5c::SOURCE, 4711);
        be32_put(m + uimsg_1d5c::DESTINATION, 1001);
        api_dispatch_event(reinterpret_cast<const TaskMessage *>(m));
        nvcut::done();
    });
}

// The item as the next start reads it: none or an empty list (old), one record that holds what
// was received (new), anything else (torn).
int read_item(u32 item, u32 bytes, const char *held) {
    nvcut::loaded();
    std::vector<u8> image(bytes);
    if (nv_read(item, image.data(), bytes) == 0 || image[0] == 0) {
        return kOld;
    }
    const std::string s(image.begin(), image.end());
    return image[0] == 1 && s.find(held) != std::string::npos ? kNew : kTorn;
}
int read_status_list() { return read_item(API_STATUS_NV_LIST, API_STATUS_NV_LIST_BYTES, kSource); }
int read_text_list() { return read_item(API_TEXT_NV_ITEM, API_TEXT_NV_BYTES, kText); }

struct Row {
    const char *name;
    sim::Scenario during;
    sim::Scenario check;
    u32 parts;  // the larger save takes many flash steps: its cuts run in parts
};
const Row kRows[] = {
    {"the received status list", receive_status, read_status_list, 1},
    {"the received text list", receive_text, read_text_list, 6},
};

struct Cut {
    u32 row;
    u32 part;
};
std::vector<Cut> cuts() {
    std::vector<Cut> out;
    for (u32 r = 0; r < sizeof kRows / sizeof kRows[0]; ++r) {
        for (u32 p = 0; p < kRows[r].parts; ++p) {
            out.push_back({r, p});
        }
    }
    return out;
}

class ReceivedListsPowerCut : public testing::TestWithParam<Cut> {};

TEST_P(ReceivedListsPowerCut, NoListOrTheWholeNewOneAfterACutAtEveryStep) {
    const Row &row = kRows[GetParam().row];
    const codeplug::Images images = codeplug::default_images();
    nvcut::old_or_new_at_every_cut(row.name, GetParam().part, row.parts, row.during, row.check,
                                   kOld, kNew, &images);
}

INSTANTIATE_TEST_SUITE_P(Api, ReceivedListsPowerCut, testing::ValuesIn(cuts()));

}  // namespace
