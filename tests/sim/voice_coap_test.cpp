// tests/sim/voice_coap_test.cpp: the voice sessions of the whole radio under the supervisor, in
// real time, as an outside program sees them over the host link's relay with coap-client and
// protoc. The radio's scenario stands in for the radio services' call reports (their incoming
// group call on the P25 home channel), sent to the PERS task as the call record 0x1C13 built with
// the record's shared offsets: the first call at once, five more when the test asks.
//   coap-client -v 7 .../voice/v0/sessions/active   -> Location-Path voice/v0/sessions/00
//   coap-client .../voice/v0/sessions/00 | protoc --decode=pb_SessionInfo -> the party URIs
//   after a sixth session, .../voice/v0/sessions/00 -> 4.04 (four replaced sessions are kept)
//   coap-client -m put .../voice/v0/talk/intent -> 2.01; an observer of voice/v0/talk sees the
//   state 1, 2 and, with no transmission, 4 after 5 s
//   coap-client .../voice/v0/dialler -> the schemes; -m post with a protoc-encoded DialRequest ->
//   an empty acknowledgement, then 2.01 once the radio reports the dial made
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "api/api_core.h"
#include "api/api_dialler.h"
#include "api/api_voice.h"
#include "board/platform_table.h"
#include "platform/byteorder.h"
#include "platform/kernel/kernel.h"
#include "runtime/mailbox.h"
#include "runtime/message.h"
#include "tests/support/booted.h"
#include "runtime/task.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "tests/sim/hostlink_radio.h"
#include "ui/engine/ui_call_record.h"

namespace {

using namespace hostlink;

using namespace std::chrono_literals;

// Shared with the radio's scenario (a child process): how many calls it has reported.
struct Shared {
    volatile u32 wanted;
    volatile u32 sent;
};
Shared *shared() {
    static Shared *s = static_cast<Shared *>(
        mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    return s;
}
Shared *const g_at_start = shared();

constexpr u32 kSource = 1234;
constexpr u32 kGroup = 100;

// An incoming group call: the source unit calls the group; call id n.
void report_call(u8 n) {
    std::vector<u8> m(892, 0);
    TaskMessage *h = reinterpret_cast<TaskMessage *>(m.data());
    h->length = 892;
    h->id = API_VOICE_MSG_CALL_REQUEST;
    h->kind = MSG_KIND_INLINE;
    u8 *r = m.data() + 12;
    be32_put(r + UI_CALL_AT_TYPE, UI_CALL_TYPE_GROUP);
    be16_put(r + UI_CALL_AT_FLAGS2, static_cast<u16>(UI_CALL_FLAGS2_GROUP));
    be32_put(r + UI_CALL_AT_INCOMING, 1);
    r[UI_CALL_AT_REFERENCE] = n;
    be32_put(r + UI_CALL_AT_FIRST_ID, kSource + n - 1);
    be32_put(r + UI_CALL_AT_SECOND_ID, kGroup);
    m[888] = 1;
    msg_send_copy(TASK_PERS, h);
}

int report_calls() {
    // The calls come on the home channel: once it is loaded and the interface is up.
    while (!api_is_started() || !boot_settled()) {
        kthread_delay(10);
    }
    for (;;) {
        while (shared()->sent < shared()->wanted) {
            const u32 n = shared()->sent + 1;
            shared()->sent = n;
            report_call(static_cast<u8>(n));
        }
        kthread_delay(10);
    }
}

// The radio services' side of the dialler: the schemes (P25 unit numbers) at once, and the dial
// result (sequence 0, dialled) when the test asks for it (wanted 100) and the request is there.
int dial_scenario() {
    while (!api_is_started()) {
        kthread_delay(10);
    }
    std::vector<u8> caps(API_DIAL_CAPABILITIES_BYTES, 0);
    auto *c = reinterpret_cast<TaskMessage *>(caps.data());
    c->length = API_DIAL_CAPABILITIES_BYTES;
    c->id = API_DIAL_MSG_CAPABILITIES;
    c->kind = MSG_KIND_INLINE;
    caps[12] = 1;
    be32_put(caps.data() + 16, 3);
    msg_send_copy(TASK_PERS, c);
    bool asked = false;  // the dial request has reached the radio services
    for (;;) {
        for (u32 i = 0; !asked && i < mbox_history_count(); ++i) {
            const MessageHistoryRecord *r = mbox_history_at(i);
            asked = r != nullptr && r->mailbox == task_mailbox(TASK_PERS) &&
                    r->id == API_DIAL_MSG_REQUEST;
        }
        if (asked && shared()->wanted == 100 && shared()->sent == 0) {
            shared()->sent = 1;
            std::vector<u8> m(API_DIAL_RESULT_BYTES, 0);
            auto *h = reinterpret_cast<TaskMessage *>(m.data());
            h->length = API_DIAL_RESULT_BYTES;
            h->id = API_DIAL_MSG_RESULT;
            h->kind = MSG_KIND_INLINE;
            m[8] = board_local_platform();
            m[9] = API_DIAL_SUB_ADDRESS;
            m[API_DIAL_RESULT_SEQUENCE_AT] = 0;
            be32_put(m.data() + API_DIAL_RESULT_CODE_AT, API_DIAL_RESULT_DIALLED);
            msg_send_copy(TASK_PERS, h);
        }
        kthread_delay(10);
    }
}

}  // namespace

TEST(VoiceCoap, ADialOverTheInterfaceIsAcknowledgedAndAnsweredWhenTheRadioHasDialled) {
    const std::string client = "coap-client-notls";
    ASSERT_NE(sh("command -v " + client).find('/'), std::string::npos) << "libcoap3-bin";
    ASSERT_NE(sh("command -v protoc").find('/'), std::string::npos) << "protobuf-compiler";
    shared()->wanted = 0;
    shared()->sent = 0;
    RadioOverHostLink radio(sim::net::HostLinkMode::RELAY, dial_scenario);
    ASSERT_TRUE(coap_ping(address_of(INADDR_LOOPBACK, radio.coap_port()), 0x4242, 60s))
        << "the radio never answered a CoAP ping";
    const std::string base = "coap://127.0.0.1:" + std::to_string(radio.coap_port());
    std::string schemes;
    for (int i = 0; i < 60; ++i) {
        schemes = sh(client + " -B 5 " + base + "/voice/v0/dialler");
        if (schemes.find("p25-unit") != std::string::npos) {
            break;
        }
        std::this_thread::sleep_for(500ms);
    }
    EXPECT_NE(schemes.find("p25-unit"), std::string::npos) << schemes;

    char dir[] = "/tmp/dial-coap-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string body = std::string(dir) + "/dial.bin";
    const std::string cfg = codeplug::default_path();
    const std::string proto = cfg.substr(0, cfg.rfind("/sim/codeplug/")) + "/api/proto";
    sh("echo 'target: \"p25-unit:2002\"' | protoc --encode=pb_DialRequest -I " + proto + " " +
       proto + "/api_bodies.proto > " + body);
    std::string posted;
    std::thread poster([&] {
        posted = sh(client + " -v 7 -m post -B 20 -f " + body + " " + base + "/voice/v0/dialler");
    });
    shared()->wanted = 100;  // answered once the request has reached the radio services
    poster.join();
    EXPECT_NE(posted.find("2.01"), std::string::npos) << posted;
    sh(std::string("rm -rf ") + dir);
}

TEST(VoiceCoap, CallsBecomeSessionsAnOutsideProgramReadsAndTheOldestOfSixIsGone) {
    const std::string client = "coap-client-notls";
    ASSERT_NE(sh("command -v " + client).find('/'), std::string::npos) << "libcoap3-bin";
    ASSERT_NE(sh("command -v protoc").find('/'), std::string::npos) << "protobuf-compiler";
    shared()->wanted = 1;
    shared()->sent = 0;
    RadioOverHostLink radio(sim::net::HostLinkMode::RELAY, report_calls);
    ASSERT_TRUE(coap_ping(address_of(INADDR_LOOPBACK, radio.coap_port()), 0x4242, 60s)) << "the radio never answered a CoAP ping";
    const std::string base = "coap://127.0.0.1:" + std::to_string(radio.coap_port());

    // The active resource points to the first session once the radio has reported the call.
    std::string active;
    for (int i = 0; i < 60; ++i) {
        active = sh(client + " -v 7 -B 5 " + base + "/voice/v0/sessions/active");
        if (active.find("sessions/00") != std::string::npos ||
            active.find("Location-Path:voice") != std::string::npos) {
            break;
        }
        std::this_thread::sleep_for(500ms);
    }
    ASSERT_NE(active.find("2.05"), std::string::npos) << active;
    EXPECT_NE(active.find("Location-Path:voice"), std::string::npos) << active;
    EXPECT_NE(active.find("sessions"), std::string::npos) << active;
    EXPECT_NE(active.find("00"), std::string::npos) << active;

    char dir[] = "/tmp/voice-coap-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string body = std::string(dir) + "/s00.bin";
    sh(client + " -B 5 -o " + body + " " + base + "/voice/v0/sessions/00");
    // The bodies' schema beside the sources (the default configuration's folder is sim/codeplug).
    const std::string cfg = codeplug::default_path();
    const std::string proto = cfg.substr(0, cfg.rfind("/sim/codeplug/")) + "/api/proto";
    const std::string decoded = sh("protoc --decode=pb_SessionInfo -I " + proto + " " + proto +
                                   "/api_bodies.proto < " + body);
    EXPECT_NE(decoded.find("status: 200"), std::string::npos) << decoded;
    EXPECT_NE(decoded.find("uri: \"p25-unit:" + std::to_string(kSource) + "\""), std::string::npos)
        << decoded;
    EXPECT_NE(decoded.find("uri: \"p25-group:" + std::to_string(kGroup) + "\""), std::string::npos)
        << decoded;

    // Five more calls: the first session is the oldest of five replaced ones and is dropped.
    shared()->wanted = 6;
    std::string last;
    for (int i = 0; i < 60; ++i) {
        last = sh(client + " -v 7 -B 5 " + base + "/voice/v0/sessions/active");
        if (last.find("05") != std::string::npos && shared()->sent == 6) {
            break;
        }
        std::this_thread::sleep_for(500ms);
    }
    const std::string gone = sh(client + " -v 7 -B 5 " + base + "/voice/v0/sessions/00");
    EXPECT_NE(gone.find("4.04"), std::string::npos) << gone;
    const std::string kept = sh(client + " -v 7 -B 5 " + base + "/voice/v0/sessions/01");
    EXPECT_NE(kept.find("2.05"), std::string::npos) << kept;
    sh(std::string("rm -rf ") + dir);
}

// The talk intent presses the push-to-talk for an outside program; with no transmission report
// (nothing transmits on the radio's behalf here) its observer sees the request (2), then the end
// the radio puts to it after 5 s (4).
TEST(VoiceCoap, ATalkIntentWithoutTransmissionIsRequestedThenEndedAfterFiveSeconds) {
    const std::string client = "coap-client-notls";
    ASSERT_NE(sh("command -v " + client).find('/'), std::string::npos) << "libcoap3-bin";
    shared()->wanted = 0;
    shared()->sent = 0;
    RadioOverHostLink radio(sim::net::HostLinkMode::RELAY, report_calls);
    ASSERT_TRUE(coap_ping(address_of(INADDR_LOOPBACK, radio.coap_port()), 0x4242, 60s)) << "the radio never answered a CoAP ping";
    const std::string base = "coap://127.0.0.1:" + std::to_string(radio.coap_port());
    std::string observed;
    std::thread observer(
        [&] { observed = sh(client + " -v 7 -s 9 -B 12 " + base + "/voice/v0/talk"); });
    std::this_thread::sleep_for(1s);
    const std::string put = sh(client + " -v 7 -m put -B 5 " + base + "/voice/v0/talk/intent");
    observer.join();
    EXPECT_NE(put.find("2.01"), std::string::npos) << put;
    // The bodies as coap-client prints them (pb_TalkStatus: field 1, the state).
    std::vector<std::string> states;
    const std::regex body("<<08(0[0-9])>>");
    for (std::sregex_iterator it(observed.begin(), observed.end(), body), end; it != end; ++it) {
        states.push_back((*it)[1]);
    }
    EXPECT_EQ(states, (std::vector<std::string>{"01", "02", "04"})) << observed;
}

// The emergency over the interface: PUT emergency/v0/intent raises it (2.01); once its countdown
// has run the state says active, and an observer of emergency/v0 is told; DELETE cancels it and
// the state says inactive again.
TEST(VoiceCoap, AnEmergencyRaisedAndCancelledOverTheInterfaceIsSeenByItsObserver) {
    const std::string client = "coap-client-notls";
    ASSERT_NE(sh("command -v " + client).find('/'), std::string::npos) << "libcoap3-bin";
    shared()->wanted = 0;
    shared()->sent = 0;
    RadioOverHostLink radio(sim::net::HostLinkMode::RELAY, report_calls);
    ASSERT_TRUE(coap_ping(address_of(INADDR_LOOPBACK, radio.coap_port()), 0x4242, 60s)) << "the radio never answered a CoAP ping";
    const std::string base = "coap://127.0.0.1:" + std::to_string(radio.coap_port());
    // The active flag of the emergency state's body, "" when there is none.
    const auto active = [&](const std::string &out) -> std::string {
        std::smatch m;
        return std::regex_search(out, m, std::regex("<<080([01])")) ? std::string(m[1]) : "";
    };
    std::string observed;
    std::thread observer(
        [&] { observed = sh(client + " -v 7 -s 45 -B 50 " + base + "/emergency/v0"); });
    std::this_thread::sleep_for(1s);
    const std::string put = sh(client + " -v 7 -m put -B 5 " + base + "/emergency/v0/intent");
    EXPECT_NE(put.find("2.01"), std::string::npos) << put;
    std::string state;
    for (int i = 0; i < 40 && state != "1"; ++i) {
        std::this_thread::sleep_for(1s);
        state = active(sh(client + " -v 7 -B 5 " + base + "/emergency/v0"));
    }
    ASSERT_EQ(state, "1") << "the emergency never became active";
    const std::string del = sh(client + " -v 7 -m delete -B 5 " + base + "/emergency/v0/intent");
    EXPECT_NE(del.find("2.02"), std::string::npos) << del;
    for (int i = 0; i < 10 && state != "0"; ++i) {
        std::this_thread::sleep_for(500ms);
        state = active(sh(client + " -v 7 -B 5 " + base + "/emergency/v0"));
    }
    EXPECT_EQ(state, "0") << "the cancel never ended it";
    observer.join();
    std::vector<std::string> told;
    const std::regex body("<<080([01])");
    for (std::sregex_iterator it(observed.begin(), observed.end(), body), end; it != end; ++it) {
        if (told.empty() || told.back() != (*it)[1]) {
            told.push_back((*it)[1]);
        }
    }
    EXPECT_EQ(told, (std::vector<std::string>{"0", "1", "0"})) << observed;
}
