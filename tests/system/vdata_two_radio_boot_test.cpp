// tests/system/vdata_two_radio_boot_test.cpp: framed data between two booted radios on one air
// (each with its own flash and air, the airs joined by a socketpair and one clock). Both select
// the analogue channel 0 and give the framed data path its buffer; radio A sends a word list of
// 10 bytes: its tone-B words cross the air to radio B's word receiver, whose PERS task hears the
// frame (0x0C26, 0x0C25, 0x0C27) and whose message service assembles its five data words.
// A short-data block sent the same way to B's own address is reported at B (UI 0x1C48, 0x2C48)
// once B's serial command interface is in transparent mode.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <vector>

#include "callctl/cp_vdata.h"
#include "features/signalling/vdata.h"
#include "platform/byteorder.h"
#include "platform/hw/dsp/dsp_tone_model.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "serial/sci_frame.h"
#include "services/tmsg.h"
#include "sim/air/air.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "tests/support/boot_pair.h"
#include "tests/support/booted.h"
#include "tests/support/handled.h"
#include "tests/system/class4_config.h"

namespace {

constexpr u16 kList[5] = {0x4865, 0x6C6C, 0x6F20, 0x5261, 0x6469};  // "Hello Radi"

struct Shared {
    u32 a_sent;   // words A's tone B sent
    u32 b_ready;  // B's word receiver hunts the framed data's sync word
    u32 b_done;
    u32 count;
    handled::Seen seen[16];
    u32 assembled;
    u16 data[5];
    u32 b_transparent;  // B's serial command interface entered transparent mode
};
Shared *shared() { return shared_page<Shared>(); }
Shared *const g_at_start = shared();

int g_fd[2] = {-1, -1};
// What A sends, and whether B's serial command interface is in transparent mode (set before the
// boots; each child inherits them).
std::vector<u16> g_list(kList, kList + 5);
bool g_short_data = false;

// A short-data block to the own address "RADIO1" (field 0x10904, then zeros), class 2 type 2,
// carrying "HELLO": 18 bytes as nine words.
std::vector<u16> short_data_list() {
    const u8 p[18] = {TMSG_SHORT_DATA, 0x42, 18, 0, 0, 'R', 'A', 'D', 'I', 'O', '1', 0, 0,
                      'H', 'E', 'L', 'L', 'O'};
    std::vector<u16> w;
    for (u32 i = 0; i < sizeof p; i += 2) {
        w.push_back(static_cast<u16>(p[i] << 8 | p[i + 1]));
    }
    return w;
}

void join(int mine, int other) {
    close(other);
    sim::air::bus_attach(mine);
}
void leave(int mine) {
    sim::air::bus_detach();
    shutdown(mine, SHUT_RDWR);
}

void give_buffer(void) {
    std::vector<u8> m(20, 0);
    const TaskMessage head{20, VDATA_MSG_BUFFER, MSG_KIND_INLINE};
    std::memcpy(m.data(), &head, sizeof head);
    const u16 size = 300;
    const u32 no_port = VDATA_NO_PORT;
    std::memcpy(m.data() + 12, &size, 2);
    std::memcpy(m.data() + 16, &no_port, 4);
    msg_send_copy(TASK_CP, reinterpret_cast<const TaskMessage *>(m.data()));
}

int radio_a(void) {
    Shared &s = *shared();
    join(g_fd[0], g_fd[1]);
    (void)class4::to_channel_0();
    give_buffer();
    class4::wait_until([&] { return s.b_ready != 0; }, 10'000);
    dsp_model_tone_b_clear();
    const u32 bytes = static_cast<u32>(2 * g_list.size());
    std::vector<u8> request(CP_VDATA_REQUEST_BYTES + bytes, 0);
    const TaskMessage head{static_cast<u16>(request.size()), CP_VDATA_MSG_REQUEST,
                           MSG_KIND_INLINE};
    std::memcpy(request.data(), &head, sizeof head);
    request[8] = 1;
    const u32 word = cp_vdata_word(6, 0);
    std::memcpy(request.data() + CP_VDATA_WORD_AT, &word, 4);
    const u32 flags = 1u << 29 | bytes << 17;  // a word list of that many bytes
    std::memcpy(request.data() + 20, &flags, 4);
    for (u32 i = 0; i < g_list.size(); ++i) {
        be16_put(request.data() + CP_VDATA_REQUEST_BYTES + 2 * i, g_list[i]);
    }
    msg_send_copy(TASK_CP, reinterpret_cast<const TaskMessage *>(request.data()));
    class4::wait_until([&] { return s.b_done != 0; }, 10'000);
    s.a_sent = static_cast<u32>(dsp_model_tone_b_words().size());
    leave(g_fd[0]);
    return 0;
}

int radio_b(void) {
    Shared &s = *shared();
    join(g_fd[1], g_fd[0]);
    (void)class4::to_channel_0();
    handled::History h({{TASK_PERS, VDATA_NOTE_TX_END, VDATA_NOTE_RX_END},
                        {TASK_PERS, TMSG_UI_RX_INDICATION, TMSG_UI_RX_INDICATION},
                        {TASK_PERS, TMSG_MSG_RX_EVENT, TMSG_MSG_RX_EVENT}});
    h.mark();
    give_buffer();
    class4::wait_until([] { return dsp_model_word_rx_sync() == DSP_TONE_SYNC_VDATA; }, 2'000);
    if (g_short_data) {
        s.b_transparent = in_task(TASK_PERS, [] {
            SciPortContext *context = sci_get_context();
            if (context == nullptr) {
                return u32{0};
            }
            sci_enter_transparent(context);
            return u32{context->transparent};
        });
        class4::wait_until([] { return dsp_model_word_rx_sync() == DSP_TONE_SYNC_VDATA; },
                           2'000);
    }
    s.b_ready = 1;
    const u32 expected = g_short_data ? 5 : 3;
    for (u32 t = 0; t < 3000 && h.publish(s.seen) < expected; t += 10) {
        h.watch(10);
    }
    h.watch(50);
    s.count = h.publish(s.seen);
    s.assembled = in_task(TASK_PERS, [] { return u32{tmsg_get_assembled_count()}; });
    for (u32 i = 0; i < 5; ++i) {
        s.data[i] = static_cast<u16>(
            in_task(TASK_PERS, [i] { return u32{tmsg_get_assembly()[1 + i]}; }));
    }
    s.b_done = 1;
    leave(g_fd[1]);
    return 0;
}

}  // namespace

TEST(VdataTwoRadioBoot, AFrameSentByOneRadioArrivesAtTheOther) {
    std::memset(shared(), 0, sizeof(Shared));
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, g_fd), 0);
    const std::string cfg = class4::configuration();
    ASSERT_FALSE(cfg.empty());
    sim::BoardOptions o;
    o.air_scenario = sim::air::default_scenario();
    std::optional<sim::Board> a;
    std::optional<sim::Board> b;
    a.emplace(o);
    b.emplace(o);
    ASSERT_EQ(codeplug::program(*a, codeplug::images_of(cfg)).ended, sim::Ended::RETURNED);
    ASSERT_EQ(codeplug::program(*b, codeplug::images_of(cfg)).ended, sim::Ended::RETURNED);
    sim::Boot ra{};
    sim::Boot rb{};
    boot_pair(*a, radio_a, *b, radio_b, ra, rb);
    close(g_fd[0]);
    close(g_fd[1]);
    ASSERT_EQ(ra.ended, sim::Ended::RETURNED) << ra.code;
    ASSERT_EQ(rb.ended, sim::Ended::RETURNED) << rb.code;
    const Shared &s = *shared();
    EXPECT_EQ(s.b_ready, 1u);
    EXPECT_EQ(s.a_sent, 1u + 2 + 5 + 1) << "0xAAAA, sync, length, five words, check word";
    EXPECT_EQ(handled::ids_of(s.seen, s.count, TASK_PERS),
              (std::vector<u16>{VDATA_NOTE_RX_START, VDATA_NOTE_RX_WORDS, VDATA_NOTE_RX_END}));
    EXPECT_EQ(s.assembled, 10u);
    EXPECT_EQ(std::vector<u16>(s.data, s.data + 5), std::vector<u16>(kList, kList + 5));
}

// Radio A sends a short-data block to B's own address as a word list; B, its serial command
// interface in transparent mode, reports it to the interface (0x2C48) and the display (0x1C48).
TEST(VdataTwoRadioBoot, AShortDataMessageFromOneRadioIsReportedAtTheOther) {
    std::memset(shared(), 0, sizeof(Shared));
    g_list = short_data_list();
    g_short_data = true;
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, g_fd), 0);
    std::string cfg = class4::configuration();
    ASSERT_FALSE(cfg.empty());
    // The serial command interface enabled on its port (field 0x10922).
    const size_t at = cfg.find("    34 = 0                      # 0x10922");
    ASSERT_NE(at, std::string::npos);
    cfg.replace(at, 10, "    34 = 1");
    sim::BoardOptions o;
    o.air_scenario = sim::air::default_scenario();
    std::optional<sim::Board> a;
    std::optional<sim::Board> b;
    a.emplace(o);
    b.emplace(o);
    ASSERT_EQ(codeplug::program(*a, codeplug::images_of(cfg)).ended, sim::Ended::RETURNED);
    ASSERT_EQ(codeplug::program(*b, codeplug::images_of(cfg)).ended, sim::Ended::RETURNED);
    sim::Boot ra{};
    sim::Boot rb{};
    boot_pair(*a, radio_a, *b, radio_b, ra, rb);
    close(g_fd[0]);
    close(g_fd[1]);
    ASSERT_EQ(ra.ended, sim::Ended::RETURNED) << ra.code;
    ASSERT_EQ(rb.ended, sim::Ended::RETURNED) << rb.code;
    const Shared &s = *shared();
    EXPECT_EQ(s.b_transparent, 1u);
    EXPECT_EQ(s.assembled, 18u);
    EXPECT_EQ(handled::ids_of(s.seen, s.count, TASK_PERS),
              (std::vector<u16>{VDATA_NOTE_RX_START, VDATA_NOTE_RX_WORDS, TMSG_UI_RX_INDICATION,
                                TMSG_MSG_RX_EVENT, VDATA_NOTE_RX_END}));
}
