// tests/system/vdata_accessory_boot_test.cpp: a short-data frame heard on the air goes raw to a
// serial accessory. The serial command interface runs on serial port 1, whose far side is a host
// pseudo-terminal (as a reviewer would open it with socat); the accessory on it has announced
// itself (the interface's 'f' '[' switch). A short-data frame to the radio's own address then
// reaches the terminal as its bytes, unframed ("s", the type byte, the length, the address, the
// text), and no received-frame report is made.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "features/signalling/txpath.h"
#include "features/signalling/vdata.h"
#include "platform/hw/dsp/dsp_tone_model.h"
#include "platform/hw/uart_model.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "serial/sci_frame.h"
#include "services/tmsg.h"
#include "tests/support/booted.h"
#include "tests/support/handled.h"
#include "tests/support/pty_radio.h"
#include "tests/system/class4_config.h"

namespace {

constexpr u16 SYNC = DSP_TONE_SYNC_VDATA;

struct Shared {
    char tty[64];
    u32 attached;  // the interface reports the accessory attached
    u32 opened;    // the host opened the terminal
    u32 done;
    u32 reported;  // received-frame reports (0x2C48, UI 0x1C48) seen
    handled::Seen reports[8];
    u16 pending;   // the message service's pending count after the frame
};
Shared *shared() { return shared_page<Shared>(); }
Shared *const g_at_start = shared();

// The payload of a short-data block to "RADIO1" (class 2, type 2) carrying "HELLO".
std::vector<u8> payload() {
    const std::string data = "HELLO";
    const char address[8] = {'R', 'A', 'D', 'I', 'O', '1', 0, 0};
    std::vector<u8> p(5 + sizeof address + data.size(), 0);
    p[0] = TMSG_SHORT_DATA;
    p[1] = 0x42;
    p[2] = static_cast<u8>(13 + data.size());
    std::memcpy(p.data() + 5, address, sizeof address);
    std::memcpy(p.data() + 5 + sizeof address, data.data(), data.size());
    return p;
}

// On the air: the sync word, the byte length, the payload two bytes a word (the odd one padded
// with 0x55) and the check word over the length and the payload.
std::vector<u16> on_the_air() {
    const std::vector<u8> p = payload();
    std::vector<u16> f = {SYNC, static_cast<u16>(p.size())};
    for (u32 i = 0; i < p.size(); i += 2) {
        const u8 lo = i + 1 < p.size() ? p[i + 1] : 0x55;
        f.push_back(static_cast<u16>(p[i] << 8 | lo));
    }
    f.push_back(board_crc15_parity(f.data() + 1, static_cast<u32>(f.size() - 1)));
    return f;
}

int accessory_takes_raw() {
    Shared &s = *shared();
    const char *name = uart_model_pty_name(ptyradio::PORT1_UNIT);
    std::snprintf(s.tty, sizeof s.tty, "%s", name != nullptr ? name : "");
    (void)class4::to_channel_0();
    // The path's buffer (as the message service's start gives it) on the loaded channel.
    std::vector<u8> buffer(20, 0);
    const TaskMessage head{20, VDATA_MSG_BUFFER, MSG_KIND_INLINE};
    std::memcpy(buffer.data(), &head, sizeof head);
    const u16 size = 300;
    const u32 no_port = VDATA_NO_PORT;
    std::memcpy(buffer.data() + 12, &size, 2);
    std::memcpy(buffer.data() + 16, &no_port, 4);
    msg_send_copy(TASK_CP, reinterpret_cast<const TaskMessage *>(buffer.data()));
    class4::wait_until([] { return dsp_model_word_rx_sync() == SYNC; }, 2'000);
    // The accessory announces itself ('f' '[').
    s.attached = in_task(TASK_PERS, [] {
        SciPortContext *context = sci_get_context();
        if (context == nullptr) {
            return u32{0};
        }
        context->bracket = 1;
        return sci_accessory_attached();
    });
    class4::wait_until([&s] { return s.opened != 0; }, 20'000);

    handled::History h({{TASK_PERS, TMSG_UI_RX_INDICATION, TMSG_UI_RX_INDICATION},
                        {TASK_PERS, TMSG_MSG_RX_EVENT, TMSG_MSG_RX_EVENT}});
    h.mark();
    dsp_model_word_rx(on_the_air());
    h.watch(800);
    s.reported = h.publish(s.reports);
    s.pending = in_task(TASK_PERS, [] { return tmsg_get_pending_count(); });
    s.done = 1;
    for (;;) {
        kthread_delay(100);
    }
    return 0;
}

}  // namespace

TEST(VdataAccessoryBoot, AShortDataFrameGoesRawToAnAttachedAccessory) {
    std::string cfg = class4::configuration();
    ASSERT_FALSE(cfg.empty());
    // The serial command interface enabled on serial port 1 (field 0x10922).
    const std::string off = "    34 = 0                      # 0x10922";
    const size_t at = cfg.find(off);
    ASSERT_NE(at, std::string::npos);
    cfg.replace(at, 10, "    34 = 1");
    ptyradio::Radio<Shared> radio(accessory_takes_raw, codeplug::images_of(cfg));
    ASSERT_TRUE(ptyradio::Radio<Shared>::until([](const Shared &s) { return s.tty[0] != 0; }));
    const int fd = ptyradio::open_raw(shared()->tty);
    ASSERT_GE(fd, 0) << shared()->tty;
    shared()->opened = 1;
    const std::vector<u8> p = payload();
    const std::string want(p.begin(), p.end());
    const std::string got =
        ptyradio::read_until(fd, [&](const std::string &g) { return g.find(want) != g.npos; });
    ASSERT_TRUE(ptyradio::Radio<Shared>::until([](const Shared &s) { return s.done != 0; }));
    close(fd);
    const Shared s = *shared();
    ASSERT_EQ(s.attached, 1u) << "the interface is open and the accessory announced";
    EXPECT_NE(got.find(want), std::string::npos) << "the frame's bytes, unframed";
    EXPECT_EQ(s.pending, 0u) << "nothing waits in the assembly";
    EXPECT_EQ(s.reported, 0u) << "the accessory took it: no report";
}
