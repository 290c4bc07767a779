// tests/api/api_group_fixture.h: the application interface started in the PERS task over the
// socket layer, in simulated time, for the resource groups' tests: requests from a peer on the
// link, the datagrams the radio answers with, and every message the PERS task gets (kept, then
// handed to the interface's event dispatch as the PERS task does).
#pragma once
#include <cstring>
#include <string>
#include <vector>

#include "api/api_audio.h"
#include "api/api_bearer.h"
#include "api/api_comms.h"
#include "api/api_core.h"
#include "api/api_emerg.h"
#include "api/api_errrep.h"
#include "api/api_ident.h"
#include "api/api_io.h"
#include "api/api_launchers.h"
#include "api/api_location.h"
#include "api/api_notify.h"
#include "api/api_radio.h"
#include "api/api_serial.h"
#include "api/api_statusmsg.h"
#include "api/api_textmsg.h"
#include "api/api_time.h"
#include "api/api_voice.h"
#include "sockets/net_socket.h"
#include "storage/config_db.h"
#include "tests/api/coap_fixture.h"
#include "board/platform_table.h"
#include "runtime/message.h"
#include "tests/board/board_layer_fixture.h"

namespace apitest {

constexpr u32 RADIO = 0x0A4D0002;
constexpr u32 PEER = 0x0A4D0001;
constexpr u16 PEER_PORT = 40000;

using Bytes = std::vector<u8>;
inline std::vector<Bytes> &pers_messages() {
    static std::vector<Bytes> m;
    return m;
}
// A UI message of the given size from and to this node's sub-address sub, its body zero.
inline Bytes ui_message(u16 id, u32 bytes, u8 sub) {
    Bytes m(bytes, 0);
    auto *h = reinterpret_cast<TaskMessage *>(m.data());
    h->length = static_cast<u16>(bytes);
    h->id = id;
    h->kind = MSG_KIND_INLINE;
    m[8] = board_local_platform();
    m[9] = sub;
    m[10] = board_local_platform();
    m[11] = sub;
    return m;
}
inline u16 id_of(const Bytes &m) {
    u16 id;
    std::memcpy(&id, m.data() + 2, 2);
    return id;
}

// The interface and its groups as before the start, so the next test of the program starts
// them again.
inline void reset_groups() {
    api_time_test_reset();
    api_errrep_test_reset();
    api_ident_test_reset();
    api_serial_test_reset();
    api_launchers_test_reset();
    api_comms_test_reset();
    api_io_test_reset();
    api_bearer_test_reset();
    api_radio_test_reset();
    api_notifications_test_reset();
    api_voice_talk_test_reset();
    api_voice_test_reset();
    api_textmsg_test_reset();
    api_statusmsg_test_reset();
    api_location_test_reset();
    api_emerg_test_reset();
    api_audio_test_reset();
    api_core_test_reset();
}

class ApiGroupTest : public BoardLayerTest {
  protected:
    void SetUp() override {
        BoardLayerTest::SetUp();
        pers_messages().clear();
        bind(TASK_SISCM_LOW_LATENCY, [](TaskMessage *) {});
        // Call control's task first: the PERS side's start posts to it once it has a mailbox.
        bind(TASK_CP, [](TaskMessage *) {});  // the voice group's activity observer is kept here
        bind(TASK_PERS, [](TaskMessage *m) {
            const u8 *b = reinterpret_cast<const u8 *>(m);
            pers_messages().emplace_back(b, b + m->length);
            api_dispatch_event(m);
        });
        bind(TASK_BUSY_BEE, [](TaskMessage *) {});
        msg_post_call(TASK_PERS, [](void *) {
            db_init(true);
            net_service_init(0, 0);
            net_test_add_address(RADIO);
            api_start();
        });
        run();
        ASSERT_EQ(api_socket_state(), API_SOCKET_READY);
        pers_messages().clear();
        held().clear();
    }
    void TearDown() override {
        reset_groups();
        BoardLayerTest::TearDown();
    }
    static void bind(u32 task, TaskHandler handler) {
        task_create(task, handler);
        task_resume(task);
        run();
        task_release(task);
        run();
    }
    static void send(const coaptest::Wire &w) {
        const std::vector<u8> bytes = coaptest::encode(w);
        ASSERT_TRUE(net_test_datagram(API_PORT, PEER, PEER_PORT, bytes.data(),
                                      static_cast<u16>(bytes.size())));
        run();
    }
    // Datagrams a request's answer came with (notifications), for the next take.
    static std::vector<coaptest::Reply> &held() {
        static std::vector<coaptest::Reply> h;
        return h;
    }
    static std::vector<coaptest::Reply> take() {
        std::vector<coaptest::Reply> out;
        out.swap(held());
        NetTestDatagram d{};
        std::vector<u8> data(2048);
        while (net_test_take_datagram(&d, data.data(), static_cast<u16>(data.size()))) {
            out.push_back(coaptest::parse(std::vector<u8>(data.begin(), data.begin() + d.length)));
        }
        return out;
    }
    static u16 next_mid() {
        static u16 mid = 100;
        return ++mid;
    }
    // One request and its one answer's code.
    static u32 request(u32 code, const char *path, bool observe = false) {
        coaptest::Wire w;
        w.code = code;
        w.mid = next_mid();
        w.options = coaptest::path(path);
        if (observe) {
            w.options.insert(w.options.begin(), coaptest::Opt{COAP_OPT_OBSERVE, {}});
        }
        send(w);
        u32 answer = 0;
        u32 answers = 0;
        for (const coaptest::Reply &r : take()) {
            if (r.type == COAP_TYPE_ACK && r.mid == w.mid) {
                answer = r.code;
                ++answers;
            } else {
                held().push_back(r);
            }
        }
        EXPECT_EQ(answers, 1u);
        return answer;
    }
    // Acknowledges a confirmable notification.
    static void ack(const coaptest::Reply &r) {
        if (r.type != COAP_TYPE_CON) {
            return;
        }
        coaptest::Wire a;
        a.type = COAP_TYPE_ACK;
        a.code = COAP_CODE_EMPTY;
        a.mid = r.mid;
        a.token.clear();
        send(a);
    }
    // A UI message of id with big-endian words from byte 12, to the PERS task.
    static void ui_message(u16 id, u32 length, std::initializer_list<u32> words) {
        Bytes m(length, 0);
        TaskMessage *h = reinterpret_cast<TaskMessage *>(m.data());
        h->length = static_cast<u16>(length);
        h->id = id;
        h->kind = MSG_KIND_INLINE;
        u32 at = 12;
        for (u32 w : words) {
            be32_put(m.data() + at, w);
            at += 4;
        }
        msg_send_copy(TASK_PERS, h);
        run();
    }
};

}  // namespace apitest
