// tests/sim/periph_coap_test.cpp: the whole radio under the supervisor, in real time, inside a
// network namespace the test makes (root only; CI runs as root), reached through its host link's
// TUN interface. The error report goes to `nc -l` on the terminal's address (field 0x1EC04,
// 10.77.0.1) and python3's JSON tool accepts what arrived; a receiver that closes at once ends
// the upload and the radio goes on answering. A program's notification is shown on the panel
// (display PNG). Every resource of the interface answers coap-client.
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <cstring>
#include <memory>
#include <regex>
#include <string>
#include <thread>

#include "api/api_core.h"
#include "platform/kernel/kernel.h"
#include "tests/sim/hostlink_radio.h"

namespace {

using namespace hostlink;
using namespace std::chrono_literals;

const std::string kRadio = "coap://10.77.0.2";

int idle() {
    for (;;) {
        kthread_delay(100);
    }
}

// Debian's own python3 (a python3 first on the path may be a slow wrapper of another install).
std::string python() { return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3"; }

std::string coap_client() {
    for (const char *name : {"coap-client-notls", "coap-client"}) {
        if (sh(std::string("command -v ") + name).find('/') != std::string::npos) {
            return name;
        }
    }
    return "";
}

// The code of the last answer coap-client printed at verbosity 7 ("v:1 t:CON c:2.01 ..."), the
// empty acknowledgements (0.00) left out; "" when none came.
std::string code_of(const std::string &log) {
    static const std::regex code(R"(v:1 t:[A-Z]+ c:([1-5]\.[0-9][0-9]) )");
    std::string last;
    for (auto it = std::sregex_iterator(log.begin(), log.end(), code); it != std::sregex_iterator();
         ++it) {
        last = (*it)[1];
    }
    return last;
}

// Waits until a TCP listener stands on 10.77.0.1:port; false after 30 s.
bool listening(u16 port) {
    const std::string want = "10.77.0.1:" + std::to_string(port);
    for (int i = 0; i < 300; ++i) {
        if (sh("ss -ltnH").find(want) != std::string::npos) {
            return true;
        }
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

class PeriphCoap : public testing::Test {
  protected:
    void SetUp() override {
        client_ = coap_client();
        ASSERT_FALSE(client_.empty()) << "no coap-client (libcoap3-bin is on the package list)";
        if (geteuid() != 0) {
            GTEST_SKIP() << "needs root for a network namespace and a TUN interface";
        }
        ASSERT_EQ(unshare(CLONE_NEWNET), 0) << "unshare -n";
        sh("ip link set lo up");
        char dir[] = "/tmp/periph-coap-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        dir_ = dir;
        radio_ = std::make_unique<RadioOverHostLink>(sim::net::HostLinkMode::TUN, idle, 0, true);
        ASSERT_TRUE(coap_ping(address_of(0x0A4D0002, API_PORT), 0x5151, 60s))
            << "the radio never answered a CoAP ping on the TUN interface\n" << sh("ip addr");
        // The report's device list is built 3 s after the interface starts, which is before it
        // answers here plus this margin.
        std::this_thread::sleep_for(4s);
    }
    void TearDown() override {
        radio_.reset();
        if (!dir_.empty()) {
            sh("rm -rf " + dir_);
        }
    }
    std::string request(const std::string &method, const std::string &path,
                        const std::string &body_file = "") {
        std::string cmd = client_ + " -v 7 -B 20 -m " + method;
        if (!body_file.empty()) {
            cmd += " -t 42 -f " + body_file;
        }
        return sh(cmd + " '" + kRadio + "/" + path + "'");
    }
    // ErrorReportRequest{server_port: port}.
    std::string report_body(u16 port) {
        const std::string path = dir_ + "/report.bin";
        FILE *f = std::fopen(path.c_str(), "wb");
        const u8 body[] = {0x08, static_cast<u8>(0x80 | (port & 0x7F)), static_cast<u8>(port >> 7)};
        std::fwrite(body, 1, sizeof body, f);
        std::fclose(f);
        return path;
    }
    std::string client_;
    std::string dir_;
    std::unique_ptr<RadioOverHostLink> radio_;
};

TEST_F(PeriphCoap, TheErrorReportReachesNcAsJson) {
    const std::string received = dir_ + "/r.txt";
    std::string nc_out;
    std::thread receiver([&] {
        nc_out = sh("timeout 90 nc -d -l 10.77.0.1 9000 > " + received);
    });
    ASSERT_TRUE(listening(9000)) << "nc never listened";
    const std::string posted = request("post", "error-reporting/v0/report", report_body(9000));
    EXPECT_EQ(code_of(posted), "2.01") << posted;
    receiver.join();  // the radio closes the connection at the report's end
    const std::string parsed = sh(python() + " -m json.tool " + received);
    EXPECT_NE(parsed.find("\"device type\": \"torso\""), std::string::npos)
        << parsed << "\n" << sh("cat " + received);
    EXPECT_NE(parsed.find("\"errors\": \"No error dump found\""), std::string::npos) << parsed;
    EXPECT_NE(parsed.find("\"event logs\": ["), std::string::npos) << parsed;

    // The crash record and the event log are cleared, and the information says so.
    const std::string deleted = request("delete", "error-reporting/v0");
    EXPECT_EQ(code_of(deleted), "2.02") << deleted;
    sh(client_ + " -B 20 -o " + dir_ + "/info.bin " + kRadio + "/error-reporting/v0");
    const std::string info = sh("od -An -tx1 " + dir_ + "/info.bin");
    EXPECT_NE(info.find("08 00 10 00"), std::string::npos) << info;
}

TEST_F(PeriphCoap, AReceiverThatClosesAtOnceEndsTheUploadAndTheRadioGoesOn) {
    std::string closed;
    std::thread closer([&] {
        closed = sh("timeout 60 " + python() + " -c 'import socket\n"
           "s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n"
           "s.bind((\"10.77.0.1\", 9001)); s.listen(1)\n"
           "c, _ = s.accept(); print(\"accepted\"); c.close()'");
    });
    ASSERT_TRUE(listening(9001)) << "the receiver never listened";
    const std::string posted = request("post", "error-reporting/v0/report", report_body(9001));
    const std::string code = code_of(posted);
    EXPECT_TRUE(code == "2.01" || code == "5.03") << posted;
    closer.join();
    EXPECT_NE(closed.find("accepted"), std::string::npos) << closed;
    // The radio goes on: the information answers once the upload has ended.
    std::string info;
    for (int i = 0; i < 50 && code_of(info) != "2.05"; ++i) {
        info = request("get", "error-reporting/v0");
    }
    EXPECT_EQ(code_of(info), "2.05") << info;
}

std::string file_bytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A program's notification: POST makes it, PUT asks the panel to show it and is answered 2.04
// once the panel reports it shown; the home screen then shows the dialog, kept as a PNG.
TEST_F(PeriphCoap, ANotificationIsShownOnThePanel) {
    const std::string body = dir_ + "/notification.bin";
    {
        // pb_Notification{type: 1, title: "Program", text: "Ready to go"}
        const std::string title = "Program";
        const std::string text = "Ready to go";
        std::string b = std::string{0x08, 0x01};
        b += std::string{0x12, static_cast<char>(title.size())} + title;
        b += std::string{0x1A, static_cast<char>(text.size())} + text;
        std::ofstream(body, std::ios::binary) << b;
    }
    const std::string created = request("post", "notifications/v0", body);
    ASSERT_EQ(code_of(created), "2.01") << created;
    // The first handle of a fresh radio.
    const std::string before = file_bytes(radio_->display_path());
    const std::string shown = request("put", "notifications/v0/1");
    EXPECT_EQ(code_of(shown), "2.04") << shown;
    // display.png follows the glass within 100 ms of wall time.
    std::string after;
    for (int i = 0; i < 100; ++i) {
        after = file_bytes(radio_->display_path());
        if (!after.empty() && after != before) {
            break;
        }
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_NE(after, before) << "the display did not change";
    std::filesystem::create_directories(RENDER_OUT_DIR);
    std::filesystem::copy_file(radio_->display_path(),
                               std::string(RENDER_OUT_DIR) + "/notification_dialog.png",
                               std::filesystem::copy_options::overwrite_existing);
    // Its state reads open.
    sh(client_ + " -B 20 -o " + dir_ + "/state.bin " + kRadio + "/notifications/v0/1");
    EXPECT_NE(sh("protoc --decode_raw < " + dir_ + "/state.bin").find("1: 1"), std::string::npos);
}

// Every group of the interface answers coap-client: each resource its method, with the answer a
// freshly started radio gives (no GPS fix, the clock not yet enabled by the radio side).
TEST_F(PeriphCoap, EveryResourceOfTheInterfaceAnswers) {
    struct Case {
        const char *method;
        const char *path;
        const char *code;
    } const cases[] = {
        {"get", "system/v0/versions", "2.05"},
        {"get", "identity/v0", "2.05"},
        {"get", "serial/v0", "2.05"},
        {"get", "serial/v0?port=ACC", "2.05"},  // the default configuration offers port 0
        {"get", "serial/v0?speed=1", "4.00"},
        {"get", "error-reporting/v0", "2.05"},
        {"post", "error-reporting/v0/report", "4.00"},  // no body
        {"delete", "time/v0", "4.05"},
        {"get", "time/v0", "5.03"},
        {"get", "radio/v0", "2.05"},
        {"get", "network/v0", "2.05"},
        {"get", "bearer/v0", "2.05"},
        {"get", "bearer/v0/preference", "2.05"},
        {"get", "notifications/v0", "4.05"},
        {"get", "comms/v0", "2.05"},
        {"get", "launchers/v0", "4.05"},
        {"post", "launchers/v0?uid=a", "4.00"},  // no body: an empty label
        {"get", "launchers/v0/selection", "2.05"},
        {"get", "audio/v0/output", "2.05"},
        {"get", "audio/v0/volume", "2.05"},
        {"get", "emergency/v0", "2.05"},
        {"get", "io/v0", "2.05"},
        {"get", "location/v0", "5.03"},
        {"get", "status-msg/v0", "2.05"},
        {"get", "status-msg/v0/messages/received", "2.05"},
        {"get", "text-msg/v0", "2.05"},
        {"get", "text-msg/v0/messages/received", "2.05"},
        {"get", "subscriptions/v0", "2.05"},
        {"get", "voice/v0/sessions/active", "2.05"},
        {"get", "voice/v0/talk", "2.05"},
        {"get", "nothing", "4.04"},
    };
    for (const Case &c : cases) {
        const std::string log = request(c.method, c.path);
        EXPECT_EQ(code_of(log), c.code) << c.method << " " << c.path << "\n" << log;
    }
    // Port 0 is paired with its network port by the first PUT (postponed while the port manager
    // makes the bridge), then takes the settings.
    const std::string settings = dir_ + "/settings.bin";
    FILE *f = std::fopen(settings.c_str(), "wb");
    const u8 body[] = {0x08, 0x80, 0x4B, 0x10, 0x01};  // 9600 bit/s, no flow control
    std::fwrite(body, 1, sizeof body, f);
    std::fclose(f);
    const std::string put = request("put", "serial/v0?port=ACC", settings);
    EXPECT_EQ(code_of(put), "2.04") << put;
    sh(client_ + " -B 20 -o " + dir_ + "/port.bin '" + kRadio + "/serial/v0?port=ACC'");
    const std::string port = sh("protoc --decode_raw < " + dir_ + "/port.bin");
    EXPECT_NE(port.find("3: 9600"), std::string::npos) << port;
    EXPECT_NE(port.find("1: 4001"), std::string::npos) << port;

    // The clock answers once the panel reported it; either way the answer is one of the two.
    const std::string time = request("get", "time/v0");
    EXPECT_TRUE(code_of(time) == "2.05" || code_of(time) == "5.03") << time;
    sh(client_ + " -B 20 -o " + dir_ + "/versions.bin " + kRadio + "/system/v0/versions");
    const std::string versions = sh("protoc --decode_raw < " + dir_ + "/versions.bin");
    EXPECT_NE(versions.find("1 {"), std::string::npos) << versions;
}

}  // namespace
