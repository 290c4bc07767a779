// tests/location/lip_service_boot_test.cpp: the location protocol service of a booted radio, in
// virtual time, against a location server played on the far side of the host link (10.77.0.1,
// port 4001; the radio's socket on 4002), with the GPS receiver's model giving a fix at 45°30' N
// 9°12' E. The server registers the radio's application for "2HOURS", asks for an immediate
// position (its report validates against the project's schema with xmllint --schema), sets up a
// periodic trigger of 5 s (answered 0, the entry in NV item 81, triggered reports every 5 s), is
// refused a one-shot trigger (no answer at all), and a request from another sender leaves the
// server address where the configuration put it. Every stream goes through the radio's codec.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <sys/mman.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "location/lip_doc.h"
#include "location/lip_exi.h"
#include "location/lip_service.h"
#include "location/locrep_sched.h"
#include "platform/kernel/kernel.h"
#include "platform/net/hostlink_model.h"
#include "hooks/heap.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "storage/nv_store.h"
#include "tests/location/lip_record.h"
#include "tests/support/task_call.h"

namespace {

using Bytes = std::vector<u8>;

constexpr u32 RADIO = 0x0A4D0002;     // 10.77.0.2
constexpr u32 SERVER = 0x0A4D0001;    // 10.77.0.1
constexpr u32 STRANGER = 0x0A4D0009;  // 10.77.0.9
constexpr u16 SERVER_PORT = 4001;     // 0x14525
constexpr u16 LOCAL_PORT = 4002;      // 0x14526

// ---- The far side of the host link ------------------------------------------------------------
struct Datagram {
    u64 at_ms;
    u32 to;
    u16 to_port;
    Bytes data;
};
std::vector<Datagram> g_captured;

void sink(const u8* packet, size_t len, void*) {
    if (len < 28 || (packet[0] >> 4) != 4 || packet[9] != 17) return;
    const size_t ihl = (packet[0] & 0x0F) * 4u;
    const u8* udp = packet + ihl;
    const u16 dport = static_cast<u16>(udp[2] << 8 | udp[3]);
    const u16 ulen = static_cast<u16>(udp[4] << 8 | udp[5]);
    if (ulen < 8 || ihl + ulen > len) return;
    const u32 to = static_cast<u32>(packet[16] << 24 | packet[17] << 16 | packet[18] << 8 | packet[19]);
    g_captured.push_back({sys_time_ms(), to, dport, Bytes(udp + 8, udp + ulen)});
}

void put16(u8* p, u32 v) {
    p[0] = static_cast<u8>(v >> 8);
    p[1] = static_cast<u8>(v);
}

void send_from(u32 source, u16 sport, const Bytes& payload) {
    std::vector<u8> p(28 + payload.size());
    p[0] = 0x45;
    put16(&p[2], static_cast<u32>(p.size()));
    p[8] = 64;
    p[9] = 17;
    const u32 addrs[2] = {source, RADIO};
    for (int i = 0; i < 2; ++i) {
        for (int b = 0; b < 4; ++b) p[12 + 4 * i + b] = static_cast<u8>(addrs[i] >> (24 - 8 * b));
    }
    u32 sum = 0;
    for (int i = 0; i < 20; i += 2) sum += static_cast<u32>(p[i] << 8 | p[i + 1]);
    while (sum > 0xFFFF) sum = (sum & 0xFFFF) + (sum >> 16);
    put16(&p[10], ~sum & 0xFFFF);
    put16(&p[20], sport);
    put16(&p[22], LOCAL_PORT);
    put16(&p[24], static_cast<u32>(8 + payload.size()));
    memcpy(&p[28], payload.data(), payload.size());
    hostlink_model_post(p.data(), p.size());
}

Bytes exi(const char* xml) {
    xmlDocPtr doc = xmlReadMemory(xml, static_cast<int>(strlen(xml)), nullptr, nullptr, 0);
    u8 out[LIP_EXI_STREAM_BYTES];
    const int n = doc ? lip_exi_encode(doc, out) : 0;
    lip_doc_free(doc);
    return Bytes(out, out + (n > 0 ? n : 0));
}

std::string xml_of(const Bytes& stream) {
    xmlDocPtr doc = lip_exi_decode(stream.data(), stream.size());
    if (doc == nullptr) return "";
    xmlChar* mem = nullptr;
    int len = 0;
    xmlDocDumpMemory(doc, &mem, &len);
    std::string s(reinterpret_cast<char*>(mem), static_cast<size_t>(len));
    xmlFree(mem);
    lip_doc_free(doc);
    return s;
}

void wait_ms(u32 ms) { kthread_delay(ms / KCLOCK_TICK_MS + 1); }

// Waits up to limit_ms for a datagram to the server whose document has the root; its XML.
std::string wait_document(const char* root, u32 limit_ms, size_t from = 0) {
    for (u32 waited = 0; waited <= limit_ms; waited += 50) {
        for (size_t i = from; i < g_captured.size(); ++i) {
            const std::string xml = xml_of(g_captured[i].data);
            if (xml.find(std::string("<") + root) != std::string::npos) return xml;
        }
        wait_ms(50);
    }
    return "";
}

// What the scenario found, for the test's body.
struct Shared {
    int line;  // 0: every step passed, otherwise the failed step's line
    char registration[512];
    char immediate[1024];
    char triggered_report[1024];
    u8 nv[LIP_TRIGGER_TABLE_BYTES];
    u32 reports;
    u32 first_gap_ms;
};
Shared* shared() {
    static Shared* s = static_cast<Shared*>(
        mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    return s;
}
Shared* const g_shared_at_start = shared();

#define REQUIRE(c)                      \
    do {                                \
        if (!(c)) return __LINE__;      \
    } while (0)

void copy(char* dst, size_t size, const std::string& s) {
    snprintf(dst, size, "%s", s.c_str());
}

int scenario() {
    wait_ms(3000);
    hostlink_model_set_host(sink, nullptr);
    post_call_to_task(TASK_PERS, [] {
        // The own address counts as usable: the host link stands for a trunked bearer whose
        // registration is valid.
        lip_socket_set_services({.use_assigned_id = [] { return true; }});
        lip_service_enable(0);
        lip_client_start();
    });

    // Registration: the first attempt meets the socket still binding; the retry 30 s later
    // carries the radio's request for its application. The server grants two hours.
    const std::string reg = wait_document("Location-Protocol-Request", 40000);
    REQUIRE(!reg.empty());
    copy(shared()->registration, sizeof shared()->registration, reg);
    REQUIRE(g_captured.back().to == SERVER && g_captured.back().to_port == SERVER_PORT);
    send_from(SERVER, SERVER_PORT,
              exi("<Location-Protocol-Report><application>32484f555253</application>"
                  "<result result-code=\"0\"/></Location-Protocol-Report>"));
    wait_ms(500);
    REQUIRE(lip_service_registration() == LIP_REGISTERED);

    // An immediate position.
    size_t mark = g_captured.size();
    send_from(SERVER, SERVER_PORT,
              exi("<Immediate-Location-Request><request-id>0abc</request-id><query-info>"
                  "<ret-info ret-info-time=\"YES\"/><request-speed-hor/><request-heading-hor/></query-info>"
                  "</Immediate-Location-Request>"));
    const std::string immediate = wait_document("Immediate-Location-Report", 3000, mark);
    REQUIRE(!immediate.empty());
    copy(shared()->immediate, sizeof shared()->immediate, immediate);

    // A request from another sender is answered to the configured server, which stays.
    mark = g_captured.size();
    send_from(STRANGER, SERVER_PORT, exi("<Immediate-Location-Request/>"));
    REQUIRE(!wait_document("Immediate-Location-Report", 3000, mark).empty());
    REQUIRE(g_captured.back().to == SERVER);
    REQUIRE(lip_service_server().address == SERVER && lip_service_server().port == SERVER_PORT);

    // A one-shot trigger gets no answer at all.
    mark = g_captured.size();
    send_from(SERVER, SERVER_PORT,
              exi("<Triggered-Location-Request><request-id>2b</request-id><oneshot-trigger>"
                  "<trg-condition>4</trg-condition></oneshot-trigger></Triggered-Location-Request>"));
    wait_ms(3000);
    REQUIRE(g_captured.size() == mark);

    // A periodic trigger of 5 s: accepted, kept in NV item 81, reported every 5 s.
    send_from(SERVER, SERVER_PORT,
              exi("<Triggered-Location-Request><request-id>2a</request-id><query-info>"
                  "<ret-info ret-info-time=\"YES\"/><request-speed-hor/></query-info><periodic-trigger>"
                  "<interval>5</interval></periodic-trigger></Triggered-Location-Request>"));
    const std::string answer = wait_document("Triggered-Location-Answer", 3000, mark);
    REQUIRE(answer.find("<result result-code=\"0\"/>") != std::string::npos);
    REQUIRE(nv_read(LIP_TRIGGER_NV_ITEM, shared()->nv, LIP_TRIGGER_TABLE_BYTES) == 1);
    mark = g_captured.size();
    wait_ms(16000);
    std::vector<u64> at;
    for (size_t i = mark; i < g_captured.size(); ++i) {
        const std::string xml = xml_of(g_captured[i].data);
        if (xml.find("<Triggered-Location-Report") == std::string::npos) continue;
        if (at.empty()) copy(shared()->triggered_report, sizeof shared()->triggered_report, xml);
        at.push_back(g_captured[i].at_ms);
    }
    shared()->reports = static_cast<u32>(at.size());
    shared()->first_gap_ms = at.size() >= 2 ? static_cast<u32>(at[1] - at[0]) : 0;
    return 0;
}

// Registered with the server (two hours), after the start settled.
int register_radio() {
    wait_ms(3000);
    hostlink_model_set_host(sink, nullptr);
    post_call_to_task(TASK_PERS, [] {
        lip_socket_set_services({.use_assigned_id = [] { return true; }});
        lip_service_enable(0);
        lip_client_start();
    });
    REQUIRE(!wait_document("Location-Protocol-Request", 40000).empty());
    send_from(SERVER, SERVER_PORT,
              exi("<Location-Protocol-Report><application>32484f555253</application>"
                  "<result result-code=\"0\"/></Location-Protocol-Report>"));
    wait_ms(500);
    REQUIRE(lip_service_registration() == LIP_REGISTERED);
    return 0;
}

// The application interface's report request (reason bit 0x400) reaches the server as an
// unsolicited report without an identifier.
int api_request() {
    if (int line = register_radio()) return line;
    REQUIRE(locrep_report_allowed() != 0);
    const size_t mark = g_captured.size();
    post_call_to_task(TASK_PERS, [] { locrep_post_report_request(LOCREP_REASON_API); });
    const std::string report = wait_document("Unsolicited-Location-Report", 5000, mark);
    copy(shared()->immediate, sizeof shared()->immediate, report);
    REQUIRE(!report.empty());
    REQUIRE(report.find("<request-id>") == std::string::npos);
    REQUIRE(g_captured.back().to == SERVER);
    return 0;
}

// The answer to one request: "<root>|<request-id>|<result-code>", or "none".
std::string answer_to(const std::string& request) {
    const size_t mark = g_captured.size();
    send_from(SERVER, SERVER_PORT, exi(request.c_str()));
    wait_ms(1000);
    for (size_t i = mark; i < g_captured.size(); ++i) {
        xmlDocPtr doc = lip_exi_decode(g_captured[i].data.data(), g_captured[i].data.size());
        if (doc == nullptr) continue;
        char root[32];
        char id[32] = "";
        u16 code = 0xFFFF;
        lip_root_name(doc, root);
        lip_element_text(doc, "request-id", id);
        lip_attr_u16(doc, "result", "result-code", &code);
        lip_doc_free(doc);
        if (strncmp(root, "Triggered-Location-", 19) != 0 || strcmp(root, "Triggered-Location-Report") == 0) continue;
        return std::string(root) + "|" + id + "|" + std::to_string(code);
    }
    return "none";
}

u32 entries_in_use() {
    u32 n = 0;
    LipTriggerEntry e{};
    for (u32 i = 0; i < LIP_TRIGGERS; ++i) n += lip_service_trigger(i, &e) ? 1 : 0;
    return n;
}

std::string periodic(const char* id, const char* body) {
    return std::string("<Triggered-Location-Request>") + (id ? std::string("<request-id>") + id + "</request-id>" : "") +
           "<periodic-trigger>" + body + "</periodic-trigger></Triggered-Location-Request>";
}

// The reading rules of triggered and stop requests, answer by answer. (A request with neither
// trigger element cannot be written: the schema requires one of them.)
int trigger_rules() {
    if (int line = register_radio()) return line;
    struct Case {
        std::string request;
        const char* answer;
        u32 in_use;
    } const cases[] = {
        {periodic(nullptr, "<interval>5</interval>"), "Triggered-Location-Answer|ABCD|10", 0},
        {periodic("00", "<interval>5</interval>"), "Triggered-Location-Answer|ABCD|10", 0},
        {periodic("01", ""), "Triggered-Location-Answer|01|10", 0},
        {periodic("01", "<interval>4</interval>"), "Triggered-Location-Answer|01|12", 0},
        {periodic("01", "<interval>3601</interval>"), "Triggered-Location-Answer|01|12", 0},
        {periodic("01", "<interval>5</interval>"), "Triggered-Location-Answer|01|0", 1},
        {periodic("02", "<interval>3600</interval>"), "Triggered-Location-Answer|02|0", 2},
        {periodic("03", "<interval>010</interval>"), "Triggered-Location-Answer|03|0", 3},
        {periodic("03", "<trg-condition>2</trg-condition>"), "Triggered-Location-Answer|03|0", 3},  // replaced
        {periodic("04", "<trg-distance>100</trg-distance>"), "Triggered-Location-Answer|04|0", 4},
        {periodic("05", "<interval>60</interval>"), "Triggered-Location-Answer|05|0", 5},
        {periodic("06", "<interval>60</interval>"), "Triggered-Location-Answer|06|12", 5},
        {"<Triggered-Location-Stop-Request><request-id>05</request-id></Triggered-Location-Stop-Request>",
         "Triggered-Location-Stop-Answer|05|0", 4},
        {"<Triggered-Location-Stop-Request><request-id>09</request-id></Triggered-Location-Stop-Request>",
         "Triggered-Location-Stop-Answer|09|0", 4},
        {"<Triggered-Location-Stop-Request/>", "Triggered-Location-Answer|ABCD|10", 4},
    };
    u32 row = 0;
    for (const Case& c : cases) {
        ++row;
        const std::string got = answer_to(c.request);
        if (got != c.answer || entries_in_use() != c.in_use) {
            copy(shared()->registration, sizeof shared()->registration,
                 "row " + std::to_string(row) + ": " + got + " with " + std::to_string(entries_in_use()));
            return __LINE__;
        }
    }
    // Entry 3's interval read as octal 010: 8 s.
    LipTriggerEntry e{};
    for (u32 i = 0; i < LIP_TRIGGERS; ++i) {
        if (lip_service_trigger(i, &e) && e.request_id == 3) break;
    }
    REQUIRE(e.request_id == 3 && e.events == LIP_EVENT_CONDITION);
    return 0;
}

// A mute server: attempts 2 to 6 follow 30 s apart (the first meets the socket still binding),
// attempt 7 and the next 300 s after their predecessors.
int mute_server() {
    wait_ms(3000);
    hostlink_model_set_host(sink, nullptr);
    post_call_to_task(TASK_PERS, [] {
        lip_socket_set_services({.use_assigned_id = [] { return true; }});
        lip_service_enable(0);
        lip_client_start();
    });
    wait_ms(30000 * 6 + 300000 * 2 + 1000);
    u32 n = 0;
    for (const Datagram& g : g_captured) {
        if (xml_of(g.data).find("<application application-id=\"41\">524547</application>") == std::string::npos)
            continue;
        if (n < sizeof shared()->nv / sizeof(u32)) {
            const u32 at = static_cast<u32>(g.at_ms);
            memcpy(shared()->nv + 4 * n, &at, sizeof at);
        }
        ++n;
    }
    shared()->reports = n;
    return 0;
}

// The endpoint alone: datagrams of 4 to 1,024 bytes reach the handler, 3 and 1,025 do not; a
// local port another client holds leaves the endpoint closed (no stop) and it tries again when
// asked whether it is ready.
u32 g_lengths[8];
u32 g_length_count;
int endpoint() {
    wait_ms(3000);
    post_call_to_task(TASK_PERS, [] {
        lip_socket_set_services({.use_assigned_id = [] { return true; }});
        lip_socket_set_handler([](const LipAddress*, u8* data, size_t length) {
            if (g_length_count < 8) g_lengths[g_length_count++] = static_cast<u32>(length);
            mem_free(data);
        });
        lip_socket_open(LOCAL_PORT);
    });
    for (int i = 0; i < 200 && lip_socket_state() != LIP_SOCKET_READY; ++i) wait_ms(50);
    REQUIRE(lip_socket_state() == LIP_SOCKET_READY);
    for (size_t n : {3, 4, 1024, 1025}) {
        send_from(SERVER, SERVER_PORT, Bytes(n, 0x5A));
        wait_ms(300);
    }
    REQUIRE(g_length_count == 2 && g_lengths[0] == 4 && g_lengths[1] == 1024);
    post_call_to_task(TASK_PERS, [] {
        lip_socket_close();
        lip_socket_open(49200);  // the programming entity's port, bound already
    });
    wait_ms(2000);
    REQUIRE(lip_socket_state() == LIP_SOCKET_CLOSED);
    post_call_to_task(TASK_PERS, [] { shared()->reports = lip_socket_ready() ? 1 : 2; });
    wait_ms(2000);
    REQUIRE(shared()->reports == 2 && lip_socket_state() == LIP_SOCKET_CLOSED);
    return 0;
}

// xmllint --schema against the project's schema; its output.
std::string validate(const std::string& xml) {
    char path[] = "/tmp/lip_doc_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return "no temporary file";
    FILE* f = fdopen(fd, "w");
    fputs(xml.c_str(), f);
    fclose(f);
    const std::string command = std::string("xmllint --noout --schema ") + LIP_SCHEMA_PATH + " " + path + " 2>&1";
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    char buf[512];
    while (p != nullptr && fgets(buf, sizeof buf, p) != nullptr) out += buf;
    if (p != nullptr) pclose(p);
    unlink(path);
    return out;
}

namespace {

// A GPS receiver that gives the same NMEA fix every second for two minutes.
sim::BoardOptions gps_board_options() {
    sim::BoardOptions options;
    options.gps_receiver = true;
    options.gps_options.generation = 1;
    options.gps_options.powered = [] { return true; };
    options.gps_options.nmea = true;
    for (int s = 0; s < 120; ++s) options.gps_options.positions.push_back({45.5, 9.2, 100.0, 12.3, 270.0});
    return options;
}

}  // namespace

TEST(LipServiceBoot, ALocationServerRegistersAsksAndTriggersTheRadio) {
    sim::Board board(gps_board_options());
    ASSERT_EQ(codeplug::program(board, codeplug::images_of(lip_config())).ended, sim::Ended::RETURNED);
    memset(shared(), 0, sizeof(Shared));
    const sim::Boot b = board.boot(scenario);
    ASSERT_EQ(b.ended, sim::Ended::RETURNED) << "code 0x" << std::hex << b.code;
    EXPECT_EQ(b.code, 0u) << "the scenario failed at line " << std::dec << b.code;

    const std::string reg = shared()->registration;
    const std::string immediate = shared()->immediate;
    const std::string report = shared()->triggered_report;
    EXPECT_NE(reg.find("<application application-id=\"41\">524547</application>"), std::string::npos) << reg;
    EXPECT_NE(immediate.find("<request-id>0ABC</request-id>"), std::string::npos) << immediate;
    // "45.50000000" travels as a decimal: the server reads 45.5.
    EXPECT_NE(immediate.find("<lat>45.5</lat><long>9.2</long>"), std::string::npos) << immediate;
    EXPECT_NE(immediate.find("<speed-hor>6.3</speed-hor><heading-hor>135.0</heading-hor>"), std::string::npos)
        << immediate;
    for (const std::string& xml : {reg, immediate, report}) {
        EXPECT_NE(validate(xml).find("validates"), std::string::npos) << validate(xml) << xml;
    }

    // NV item 81: entry 0 in use with speed and time, identifier 0x2A, 5 s, the server's address.
    const u8* e = shared()->nv;
    const u8 expected[LIP_TRIGGER_BYTES] = {0x15, 0, 0, 0, 0, 0, 0, 0x2A, 0, 5, 0, 0, 0, 0, 0, 0,
                                            10, 77, 0, 1, 0x0F, 0xA1, 0, 0, 0, 0, 0, 0x10};
    EXPECT_EQ(std::vector<u8>(e, e + LIP_TRIGGER_BYTES), std::vector<u8>(expected, expected + LIP_TRIGGER_BYTES));
    EXPECT_EQ(std::vector<u8>(e + LIP_TRIGGER_BYTES, e + LIP_TRIGGER_TABLE_BYTES),
              std::vector<u8>(LIP_TRIGGER_TABLE_BYTES - LIP_TRIGGER_BYTES, 0));
    EXPECT_GE(shared()->reports, 2u);
    EXPECT_NEAR(shared()->first_gap_ms, 5000.0, 1000.0);
    EXPECT_NE(report.find("<request-id>2A</request-id>"), std::string::npos) << report;
}

TEST(LipServiceBoot, TriggeredAndStopRequestsGetTheirResultCodes) {
    sim::Board board(gps_board_options());
    ASSERT_EQ(codeplug::program(board, codeplug::images_of(lip_config())).ended, sim::Ended::RETURNED);
    memset(shared(), 0, sizeof(Shared));
    const sim::Boot b = board.boot(trigger_rules);
    ASSERT_EQ(b.ended, sim::Ended::RETURNED) << "code 0x" << std::hex << b.code;
    EXPECT_EQ(b.code, 0u) << "the scenario failed at line " << std::dec << b.code << ": " << shared()->registration;
}

TEST(LipServiceBoot, AMuteServerSeesRetriesEvery30sFiveTimesThenEvery300s) {
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, codeplug::images_of(lip_config())).ended, sim::Ended::RETURNED);
    memset(shared(), 0, sizeof(Shared));
    const sim::Boot b = board.boot(mute_server);
    ASSERT_EQ(b.ended, sim::Ended::RETURNED) << "code 0x" << std::hex << b.code;
    ASSERT_EQ(shared()->reports, 7u);  // attempts 2 to 8
    u32 at[7];
    memcpy(at, shared()->nv, sizeof at);
    const u32 gaps[6] = {30000, 30000, 30000, 30000, 300000, 300000};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(at[i + 1] - at[i], gaps[i], 100.0) << "gap " << i;
}

TEST(LipServiceBoot, TheEndpointTakesDatagramsOf4To1024BytesAndSurvivesAPortInUse) {
    sim::Board board;
    ASSERT_EQ(codeplug::program(board, codeplug::images_of(lip_config())).ended, sim::Ended::RETURNED);
    memset(shared(), 0, sizeof(Shared));
    const sim::Boot b = board.boot(endpoint);
    ASSERT_EQ(b.ended, sim::Ended::RETURNED) << "code 0x" << std::hex << b.code;
    EXPECT_EQ(b.code, 0u) << "the scenario failed at line " << std::dec << b.code;
}

TEST(LipServiceBoot, AnApplicationInterfaceRequestSendsAnUnsolicitedReport) {
    sim::Board board(gps_board_options());
    ASSERT_EQ(codeplug::program(board, codeplug::images_of(lip_config())).ended, sim::Ended::RETURNED);
    memset(shared(), 0, sizeof(Shared));
    const sim::Boot b = board.boot(api_request);
    ASSERT_EQ(b.ended, sim::Ended::RETURNED) << "code 0x" << std::hex << b.code;
    EXPECT_EQ(b.code, 0u) << "the scenario failed at line " << std::dec << b.code << ": " << shared()->immediate;
}

}  // namespace
