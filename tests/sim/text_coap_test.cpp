// tests/sim/text_coap_test.cpp: the text-message group of the whole radio under the supervisor,
// in real time, as an outside program sees it over the host link's relay with coap-client and
// protoc. The radio's scenario stands in for the capability report (a maximum length of 100) and
// keeps repeating it; the text itself goes through the radio services, whose notice ends the
// request.
//   coap-client .../text-msg/v0 -> the schemes
//   coap-client -m post -f <protoc-encoded pb_TextSendRequest> .../text-msg/v0/messages/send
//     -> 2.01 with the request's location; GET ...send?id=1 | protoc --decode=pb_TextMessage
//     -> the text, and a kind that leaves "sending" once the radio services have answered
//   a text of 120 bytes -> 4.00 "Invalid message length", and the request stays the first one
//   coap-client -m post -f <protoc-encoded pb_StatusMessageRequest> .../status-msg/v0/messages/send
//     -> 2.01; GET ...send?id=1 | protoc --decode=pb_StatusMessage -> the value and destination,
//     and the state the radio services' reports end it in
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "api/api_core.h"
#include "platform/byteorder.h"
#include "platform/kernel/kernel.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "tests/sim/hostlink_radio.h"
#include "ui/engine/uimsg_head.h"

namespace {

using namespace hostlink;
using namespace std::chrono_literals;

int capability_scenario() {
    while (!api_is_started()) {
        kthread_delay(10);
    }
    for (;;) {
        std::vector<u8> m(244, 0);
        auto *h = reinterpret_cast<TaskMessage *>(m.data());
        h->length = 244;
        h->id = 0x1C18;
        h->kind = MSG_KIND_INLINE;
        be16_put(m.data() + uimsg_1c18::SCAN_U16, 100);   // the maximum length
        be32_put(m.data() + uimsg_1c18::SCAN_WORD_2, 1);  // the encoding kind
        msg_send_copy(TASK_PERS, h);
        kthread_delay(20);
    }
}

TEST(TextCoap, ATextPostedByAnOutsideProgramIsHandedOnAndFollowedToItsOutcome) {
    const std::string client = "coap-client-notls";
    ASSERT_NE(sh("command -v " + client).find('/'), std::string::npos) << "libcoap3-bin";
    ASSERT_NE(sh("command -v protoc").find('/'), std::string::npos) << "protobuf-compiler";
    RadioOverHostLink radio(sim::net::HostLinkMode::RELAY, capability_scenario);
    ASSERT_TRUE(coap_ping(address_of(INADDR_LOOPBACK, radio.coap_port()), 0x4242, 60s))
        << "the radio never answered a CoAP ping";
    const std::string base = "coap://127.0.0.1:" + std::to_string(radio.coap_port());
    std::string schemes;
    for (int i = 0; i < 60; ++i) {
        schemes = sh(client + " -B 5 " + base + "/text-msg/v0");
        if (schemes.find("-unit") != std::string::npos) {
            break;
        }
        std::this_thread::sleep_for(500ms);
    }
    EXPECT_NE(schemes.find("-unit"), std::string::npos) << schemes;

    char dir[] = "/tmp/text-coap-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string cfg = codeplug::default_path();
    const std::string proto = cfg.substr(0, cfg.rfind("/sim/codeplug/")) + "/api/proto";
    const std::string protoc = " -I " + proto + " " + proto + "/api_bodies.proto";
    const std::string body = std::string(dir) + "/text.bin";
    sh("echo 'destination: \"dmr-unit:2002\" text: \"meet at 5\"' | protoc "
       "--encode=pb_TextSendRequest" + protoc + " > " + body);
    // The radio's own channel display travels under the same message as the stand-in's report
    // and can clear the capability for a moment: ask again until the scenario has restored it.
    std::string posted;
    for (int i = 0; i < 60; ++i) {
        posted = sh(client + " -v 7 -m post -B 10 -f " + body + " " + base +
                    "/text-msg/v0/messages/send");
        if (posted.find("No text message capability") == std::string::npos) {
            break;
        }
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_NE(posted.find("2.01"), std::string::npos) << posted;
    EXPECT_NE(posted.find("id=1"), std::string::npos) << posted;

    const std::string answer = std::string(dir) + "/answer.bin";
    std::string decoded;
    for (int i = 0; i < 60; ++i) {
        sh(client + " -B 5 -o " + answer + " '" + base + "/text-msg/v0/messages/send?id=1'");
        decoded = sh("protoc --decode=pb_TextMessage" + protoc + " < " + answer);
        if (decoded.find("kind: 1\n") == std::string::npos && decoded.find("kind") != std::string::npos) {
            break;
        }
        std::this_thread::sleep_for(500ms);
    }
    EXPECT_NE(decoded.find("text: \"meet at 5\""), std::string::npos) << decoded;
    EXPECT_EQ(decoded.find("kind: 1\n"), std::string::npos) << "still sending: " << decoded;

    // A text over the reported maximum is refused before anything changes.
    const std::string too_long = std::string(dir) + "/long.bin";
    sh("echo 'destination: \"dmr-unit:2002\" text: \"" + std::string(120, 'x') +
       "\"' | protoc --encode=pb_TextSendRequest" + protoc + " > " + too_long);
    std::string refused;
    for (int i = 0; i < 60; ++i) {
        refused = sh(client + " -m post -B 10 -f " + too_long + " " + base +
                     "/text-msg/v0/messages/send");
        if (refused.find("No text message capability") == std::string::npos) {
            break;
        }
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_NE(refused.find("Invalid message length"), std::string::npos) << refused;
    sh(client + " -B 5 -o " + answer + " '" + base + "/text-msg/v0/messages/send?id=1'");
    decoded = sh("protoc --decode=pb_TextMessage" + protoc + " < " + answer);
    EXPECT_NE(decoded.find("meet at 5"), std::string::npos) << decoded;
    sh(std::string("rm -rf ") + dir);
}

}  // namespace

namespace {

int idle_scenario() {
    for (;;) {
        kthread_delay(100);
    }
}

TEST(StatusCoap, AStatusPostedByAnOutsideProgramIsSentAndFollowed) {
    const std::string client = "coap-client-notls";
    ASSERT_NE(sh("command -v " + client).find('/'), std::string::npos) << "libcoap3-bin";
    ASSERT_NE(sh("command -v protoc").find('/'), std::string::npos) << "protobuf-compiler";
    RadioOverHostLink radio(sim::net::HostLinkMode::RELAY, idle_scenario);
    ASSERT_TRUE(coap_ping(address_of(INADDR_LOOPBACK, radio.coap_port()), 0x4242, 60s))
        << "the radio never answered a CoAP ping";
    const std::string base = "coap://127.0.0.1:" + std::to_string(radio.coap_port());
    // The schemes follow the selected channel's system: asked again until the home channel (P25)
    // is loaded, at most 20 times.
    std::string schemes;
    for (int i = 0; i < 20 && schemes.find("p25-unit") == std::string::npos; ++i) {
        schemes = sh(client + " -B 5 " + base + "/status-msg/v0");
    }
    EXPECT_NE(schemes.find("p25-unit"), std::string::npos) << schemes;

    char dir[] = "/tmp/status-coap-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string cfg = codeplug::default_path();
    const std::string proto = cfg.substr(0, cfg.rfind("/sim/codeplug/")) + "/api/proto";
    const std::string protoc = " -I " + proto + " " + proto + "/api_bodies.proto";
    const std::string body = std::string(dir) + "/status.bin";
    sh("echo 'destination: \"p25-unit:2002\" value: 5' | protoc --encode=pb_StatusMessageRequest" +
       protoc + " > " + body);
    const std::string posted = sh(client + " -v 7 -m post -B 10 -f " + body + " " + base +
                                  "/status-msg/v0/messages/send");
    EXPECT_NE(posted.find("2.01"), std::string::npos) << posted;

    const std::string answer = std::string(dir) + "/answer.bin";
    std::string decoded;
    for (int i = 0; i < 40; ++i) {
        sh(client + " -B 5 -o " + answer + " '" + base + "/status-msg/v0/messages/send?id=1'");
        decoded = sh("protoc --decode=pb_StatusMessage" + protoc + " < " + answer);
        if (decoded.find("state: 2") != std::string::npos ||
            decoded.find("state: 4") != std::string::npos) {
            break;
        }
        std::this_thread::sleep_for(500ms);
    }
    EXPECT_TRUE(decoded.find("state: 2") != std::string::npos ||
                decoded.find("state: 4") != std::string::npos)
        << "never ended: " << decoded;
    EXPECT_NE(decoded.find("value: 5"), std::string::npos) << decoded;
    EXPECT_NE(decoded.find("uri: \"p25-unit:2002\""), std::string::npos) << decoded;
    sh(std::string("rm -rf ") + dir);
}

}  // namespace
