// tests/api/api_errrep_test.cpp: error-reporting/v0 and its report upload. A TCP server on the
// radio's own stack (an interface that carries the server's address) takes the report; the
// crash record and field 0x1EC04 are the test's (the file system and the configuration
// databases are not part of this program). What arrives must be one JSON document, checked by
// python3's own JSON parser, and pieces go out only after the previous one was acknowledged.
#include "api/api_errrep.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <string>
#include <vector>

#include "api/proto/api_system.pb.h"
#include "runtime/crash.h"
#include "runtime/identity.h"
#include "sockets/net_socket.h"
#include "storage/config_read.h"
#include "storage/evlog.h"
#include "tests/api/api_periph_fixture.h"

namespace {

constexpr u32 SERVER = 0x0A4E0001;  // 10.78.0.1
constexpr u16 SERVER_PORT = 9000;

// The test's stand-ins for field 0x1EC04 and the crash record.
std::vector<u8> g_field = {0x0A, 0x4E, 0x00, 0x01};
bool g_field_present = true;
std::string g_crash;
bool g_crash_present = false;
u32 g_deletes = 0;
u32 g_erases = 0;
int g_records = 0;
std::vector<std::string> g_log_pages;
// The radio's writes: their lengths, and the bytes unacknowledged on the socket at each.
std::vector<u16> g_writes;
std::vector<u32> g_unacked_at_write;  // the event log's export, when the test gives one

// The server: every event of its client, what it received, and whether it acknowledges.
struct Server {
    u8 client = NET_CLIENT_NONE;
    u8 listening = NET_SOCKET_NONE;
    u8 connection = NET_SOCKET_NONE;
    std::string received;
    std::vector<u16> pieces;     // bytes per receive event
    bool closed_by_radio = false;
    bool refuse = false;         // close every connection at once
};
Server g_server;

}  // namespace

extern "C" {
u8 __real__Z22db_field_element_countP10LbmVersionjt(DbHandle *h, u32 id, u16 instance);
u8 __wrap__Z22db_field_element_countP10LbmVersionjt(DbHandle *h, u32 id, u16 instance) {
    if (id == API_ERRREP_SERVER_FIELD) {
        return g_field_present ? static_cast<u8>(g_field.size()) : 0;
    }
    return __real__Z22db_field_element_countP10LbmVersionjt(h, id, instance);
}
u16 __real__Z13db_read_arrayP10LbmVersionjtthPvb(DbHandle *h, u32 id, u16 instance, u16 max,
                                                 u8 format, void *out, bool guarded);
u16 __wrap__Z13db_read_arrayP10LbmVersionjtthPvb(DbHandle *h, u32 id, u16 instance, u16 max,
                                                 u8 format, void *out, bool guarded) {
    if (id == API_ERRREP_SERVER_FIELD) {
        const u16 n = g_field_present ? static_cast<u16>(std::min<size_t>(max, g_field.size())) : 0;
        std::memcpy(out, g_field.data(), n);
        return n;
    }
    return __real__Z13db_read_arrayP10LbmVersionjtthPvb(h, id, instance, max, format, out,
                                                        guarded);
}
u32 __wrap__Z12errdump_readPcjj(char *buffer, u32 offset, u32 size) {
    if (!g_crash_present) {
        return offset == 0 ? static_cast<u32>(std::snprintf(buffer, size, "\"No error dump found\""))
                           : 0;
    }
    const u32 from = std::min<u32>(offset, static_cast<u32>(g_crash.size()));
    const u32 n = std::min<u32>(size - 1, static_cast<u32>(g_crash.size()) - from);
    std::memcpy(buffer, g_crash.data() + from, n);
    buffer[n] = 0;
    return n;
}
bool __wrap__Z15errdump_presentv() { return g_crash_present; }
void __real__Z16net_socket_writehPKht(u8 socket, const u8 *data, u16 length);
void __wrap__Z16net_socket_writehPKht(u8 socket, const u8 *data, u16 length) {
    g_writes.push_back(length);
    g_unacked_at_write.push_back(net_test_unacked(socket));
    __real__Z16net_socket_writehPKht(socket, data, length);
}
void __wrap__Z11evlog_erasev() {
    ++g_erases;
    g_records = 0;
}
int __wrap__Z19evlog_count_recordsv() { return g_records; }
int __real__Z17evlog_format_jsonPcjPj(char *buffer, u32 size, u32 *cursor);
int __wrap__Z17evlog_format_jsonPcjPj(char *buffer, u32 size, u32 *cursor) {
    if (g_log_pages.empty()) {
        return __real__Z17evlog_format_jsonPcjPj(buffer, size, cursor);
    }
    EXPECT_GE(size, EVLOG_JSON_PAGE_MIN);
    const std::string &page = g_log_pages.at(*cursor);
    std::snprintf(buffer, size, "%s", page.c_str());
    ++*cursor;
    return *cursor == g_log_pages.size() ? 1 : 0;
}
void __wrap__Z14errdump_deletePFvvE(void (*callback)(void)) {
    ++g_deletes;
    g_crash_present = false;
    if (callback != nullptr) {
        callback();
    }
}
}

namespace {

const NetClientCallbacks kServer = {
    .open_result = [](const NetOpenEvent *e) { g_server.listening = e->socket; },
    .bind_result = [](const NetBindEvent *) {},
    .connect_result = [](const NetSocketEvent *) {},
    .send_result = nullptr,
    .sendto_result = nullptr,
    .sent_notice = nullptr,
    .write_result = [](u8, u16, u32) {},
    .connected = [](u8) {},
    .accepted =
        [](u8, u8 s) {
            g_server.connection = s;
            if (g_server.refuse) {
                net_socket_close(s);
            }
        },
    .acked = [](u8, u16) {},
    .receive =
        [](const NetReceiveEvent *e) {
            if (e->buffer == nullptr) {
                g_server.closed_by_radio = true;
                return;
            }
            const u16 n = net_buf_len(e->buffer);
            std::string bytes(n, '\0');
            net_buf_copy_out(e->buffer, bytes.data(), n);
            net_buf_free(e->buffer);
            g_server.received += bytes;
            g_server.pieces.push_back(n);
            const NetRecvedRequest r{e->socket, n};
            net_socket_recved(&r);
        },
    .error = [](const NetSocketEvent *) {},
};

class ApiErrrepTest : public apitest::ApiPeriphTest {
  protected:
    void SetUp() override {
        g_field = {0x0A, 0x4E, 0x00, 0x01};
        g_field_present = true;
        g_crash.clear();
        g_crash_present = false;
        g_deletes = 0;
        g_erases = 0;
        g_records = 0;
        g_log_pages.clear();
        g_writes.clear();
        g_unacked_at_write.clear();
        g_server = Server{};
        ApiPeriphTest::SetUp();
        attach_flash_with_dsp_image();
        net_stack_timers_start();
        net_test_add_address(SERVER);
        advance_ms(API_ERRREP_DEVICES_MS + 100);  // the device list
        run();
        msg_post_call(TASK_SISCM_LOW_LATENCY, [](void *) {
            g_server.client = net_client_register(&kServer);
            const NetOpenRequest open{g_server.client, 0, NET_SOCKET_TCP};
            net_socket_open(&open);
        });
        run();
        ASSERT_NE(g_server.listening, NET_SOCKET_NONE);
        msg_post_call(TASK_SISCM_LOW_LATENCY, [](void *) {
            const NetAddressRequest bind{g_server.listening, SERVER, SERVER_PORT};
            net_socket_bind(&bind);
            net_socket_listen(g_server.listening);
        });
        run();
        evlog_test_clear();
    }
    void TearDown() override {
        net_stack_timers_stop();
        ApiPeriphTest::TearDown();
    }
    static std::vector<u8> request(u32 port) { return apitest::PbBody{}.v(1, port).b; }
    // POST the report: the answer once the connection stands, then the report runs out.
    static coaptest::Reply post_report(u32 port = SERVER_PORT) {
        const std::vector<coaptest::Reply> first =
            exchange(COAP_POST, "error-reporting/v0/report", {}, request(port));
        for (const coaptest::Reply &r : first) {
            if (r.code != COAP_CODE_EMPTY) {
                return r;
            }
        }
        return separate();
    }
    static void settle(u32 seconds = 20) {
        for (u32 i = 0; i < seconds * 4; ++i) {
            advance_ms(250);
            run();
        }
    }
    // python3's JSON parser on what arrived; its object printed again, or "" when refused.
    static std::string json_tool(const std::string &text) {
        char path[] = "/tmp/errrep_XXXXXX";
        const int fd = mkstemp(path);
        EXPECT_GE(fd, 0);
        FILE *f = fdopen(fd, "w");
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
        const std::string python =
            access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
        const std::string cmd = python + std::string(" -c 'import json,sys; d=json.load(open(sys.argv[1])); "
                                            "print(json.dumps(d, sort_keys=True))' ") +
                                path + " 2>/dev/null";
        FILE *p = popen(cmd.c_str(), "r");
        std::string out;
        char buf[4096];
        size_t n = 0;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) {
            out.append(buf, n);
        }
        const int status = pclose(p);
        std::remove(path);
        return status == 0 ? out : "";
    }
};

TEST_F(ApiErrrepTest, InfoReportsTheCrashRecordAndDeleteClearsBoth) {
    g_crash_present = true;
    g_records = -1;  // a damaged log counts as empty
    coaptest::Reply r = answer(COAP_GET, "error-reporting/v0");
    ASSERT_EQ(r.code, COAP_CONTENT);
    EXPECT_EQ(r.payload[0], 0x08);
    EXPECT_EQ(r.payload[1], 0x01);  // a crash record
    EXPECT_EQ(r.payload[2], 0x10);
    EXPECT_EQ(r.payload[3], 0x00);
    g_records = 3;
    EXPECT_EQ(answer(COAP_GET, "error-reporting/v0").payload, std::string("\x08\x01\x10\x01", 4));

    const std::vector<coaptest::Reply> first = exchange(COAP_DELETE, "error-reporting/v0");
    coaptest::Reply deleted = first.size() == 1 && first[0].code != COAP_CODE_EMPTY
                                  ? first[0]
                                  : separate();
    EXPECT_EQ(deleted.code, COAP_DELETED);
    EXPECT_EQ(g_deletes, 1u);
    EXPECT_EQ(g_erases, 1u);
    r = answer(COAP_GET, "error-reporting/v0");
    EXPECT_EQ(r.payload, std::string("\x08\x00\x10\x00", 4));
    EXPECT_EQ(answer(COAP_PUT, "error-reporting/v0").code, COAP_METHOD_NOT_ALLOWED);
}

TEST_F(ApiErrrepTest, RefusedRequestsAndConfiguration) {
    struct Case {
        std::vector<u8> body;
        bool field;
        std::vector<u8> field_bytes;
    } const cases[] = {
        {{}, true, {10, 78, 0, 1}},
        {request(0), true, {10, 78, 0, 1}},
        {{0x08}, true, {10, 78, 0, 1}},                 // cut varint
        {apitest::PbBody{}.v(2, 5).b, true, {10, 78, 0, 1}},  // no port
        {request(SERVER_PORT), false, {}},              // no field 0x1EC04
        {request(SERVER_PORT), true, {10, 78, 0}},      // 3 bytes
        {request(SERVER_PORT), true, {10, 78, 0, 1, 5}},  // 5 bytes
    };
    for (const Case &c : cases) {
        g_field_present = c.field;
        g_field = c.field_bytes;
        const coaptest::Reply r = answer(COAP_POST, "error-reporting/v0/report", {}, c.body);
        EXPECT_EQ(r.code, COAP_BAD_REQUEST);
        EXPECT_EQ(text(r), "Bad error reporting config");
    }
    EXPECT_EQ(api_errrep_upload_state(), API_ERRREP_IDLE);
}

struct Report {
    const char *name;
    bool crash;
    u32 crash_bytes;
    std::vector<u16> crash_pieces;  // the pieces the crash record is sent in
};

class ApiErrrepReportTest : public ApiErrrepTest, public testing::WithParamInterface<Report> {};

// A crash record of n bytes that is itself one JSON object.
std::string crash_record(u32 n) {
    std::string s = "{\"code\": \"";
    while (s.size() + 3 < n) {
        s += static_cast<char>('a' + s.size() % 26);
    }
    s += "\"}\n";
    return s.substr(0, n);
}

TEST_P(ApiErrrepReportTest, TheReportArrivesAsOneJsonDocument) {
    const Report &p = GetParam();
    g_crash_present = p.crash;
    g_crash = crash_record(p.crash_bytes);
    ASSERT_EQ(g_crash.size(), p.crash_bytes);
    const coaptest::Reply r = post_report();
    EXPECT_EQ(r.code, COAP_CREATED) << text(r);
    settle();
    EXPECT_EQ(api_errrep_upload_state(), API_ERRREP_FINISHED);
    EXPECT_TRUE(g_server.closed_by_radio);
    EXPECT_EQ(api_errrep_socket(), NET_SOCKET_NONE);

    const std::string parsed = json_tool(g_server.received);
    ASSERT_FALSE(parsed.empty()) << g_server.received;
    const std::string serial = std::to_string(static_cast<s32>(board_serial_number()));
    EXPECT_NE(parsed.find("{\"devices\": [{\"device type\": \"torso\", \"errors\": "),
              std::string::npos)
        << parsed;
    EXPECT_NE(parsed.find("\"serial\": " + serial + "}]}"), std::string::npos) << parsed;
    EXPECT_NE(parsed.find("\"event logs\": "), std::string::npos) << parsed;
    if (p.crash) {
        EXPECT_NE(g_server.received.find(g_crash), std::string::npos);
    } else {
        EXPECT_NE(parsed.find("\"errors\": \"No error dump found\""), std::string::npos);
    }
    // No piece is empty, and each went out once the previous one was wholly acknowledged.
    for (size_t i = 0; i < g_writes.size(); ++i) {
        EXPECT_GT(g_writes[i], 0u) << i;
        EXPECT_EQ(g_unacked_at_write[i], 0u) << i;
    }
    std::vector<u16> chunks;
    for (u16 n : g_writes) {
        if (n >= 100) {
            chunks.push_back(n);
        }
    }
    if (p.crash) {
        EXPECT_EQ(chunks, p.crash_pieces);
    }
}

INSTANTIATE_TEST_SUITE_P(
    CrashRecords, ApiErrrepReportTest,
    testing::Values(Report{"None", false, 0, {}}, Report{"Small", true, 300, {300}},
                    Report{"Exactly1024", true, 1024, {1024}},
                    Report{"Exactly2048", true, 2048, {1024, 1024}},
                    Report{"Of1500", true, 1500, {1024, 476}}),
    [](const testing::TestParamInfo<Report> &i) { return std::string(i.param.name); });

TEST_F(ApiErrrepTest, TheEventLogGoesOutPageByPageAsOneArray) {
    g_log_pages = {"[{\"n\": 1},\n", "{\"n\": 2},\n", "{\"n\": 3}]\n"};
    EXPECT_EQ(post_report().code, COAP_CREATED);
    settle();
    const std::string parsed = json_tool(g_server.received);
    EXPECT_NE(parsed.find("\"event logs\": [{\"n\": 1}, {\"n\": 2}, {\"n\": 3}]"), std::string::npos)
        << g_server.received;
    EXPECT_TRUE(g_server.closed_by_radio);
}

TEST_F(ApiErrrepTest, AServerThatClosesAtOnceEndsTheUploadWithAnEvent) {
    g_server.refuse = true;
    const coaptest::Reply r = post_report();
    settle();
    // Either the connection never stood (5.03) or it dropped under the report: the upload ends,
    // the radio goes on, and the next POST starts anew.
    EXPECT_TRUE(r.code == COAP_CREATED || r.code == COAP_SERVICE_UNAVAILABLE) << r.code;
    EXPECT_EQ(api_errrep_socket(), NET_SOCKET_NONE);
    EXPECT_TRUE(api_errrep_upload_state() == API_ERRREP_FAILED ||
                api_errrep_upload_state() == API_ERRREP_FINISHED);
    if (r.code == COAP_CREATED) {
        EXPECT_TRUE(recorded(API_EVLOG_ERRREP_ENDED));
    }
    g_server.refuse = false;
    coaptest::Reply again = post_report();
    if (again.code == COAP_SERVICE_UNAVAILABLE) {
        EXPECT_EQ(text(again), "No resource to create TCP socket");
        again = post_report();
    }
    EXPECT_EQ(again.code, COAP_CREATED);
    settle();
    EXPECT_FALSE(json_tool(g_server.received.substr(g_server.received.find("{\"devices"))).empty());
}

TEST_F(ApiErrrepTest, AServerThatNeverAnswersFailsTheConnection) {
    g_field = {10, 79, 0, 1};  // an address no interface carries
    const std::vector<coaptest::Reply> first =
        exchange(COAP_POST, "error-reporting/v0/report", {}, request(SERVER_PORT));
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].code, COAP_CODE_EMPTY);
    const coaptest::Reply r = separate();
    EXPECT_EQ(r.code, COAP_SERVICE_UNAVAILABLE);
    settle(5);
    EXPECT_EQ(api_errrep_socket(), NET_SOCKET_NONE);
}

}  // namespace
