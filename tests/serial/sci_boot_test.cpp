// tests/serial/sci_boot_test.cpp: the serial command interface on a booted radio, in radio time,
// programmed on port id 1 (serial port 1, UART unit 0; here the line's far side is a test buffer,
// where a reviewer puts a pseudo-terminal for picocom or socat). The interface starts once the
// radio services have started, answers frames with prompts and error frames, runs a frame with a
// wrong checksum after 'f*' (recorded), gets over an 's' frame whose length cannot fit, and leaves
// transparent mode by its escape sequence with CR and the prompt; 'c' is answered by the prompt.
// With the data path played by the test: two escape characters and a pause, or data within the
// escape's two seconds, keep transparent mode; so do three escape characters right after a block
// while which the interface did not see the line; three and CR in one burst leave it.
// In the test personality, 'w' class 8 with an RMC sentence makes a fix that GET location/v0
// answers (recorded as an injection). A group call from the air reaches the peer as the call's
// progress reports.
// Expected checksums are worked out here from the frame rules.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "api/api_core.h"
#include "api/api_location.h"
#include "api/api_pb.h"
#include "api/coap/coap.h"
#include "api/coap/coap_resource.h"
#include "platform/hw/uart_model.h"
#include "ports/port.h"
#include "ports/portmgr.h"
#include "board/platform_table.h"
#include "runtime/task.h"
#include "serial/sci_cmd.h"
#include "services/pers_ports.h"
#include "services/pers_state.h"
#include "services/pers_task.h"
#include "serial/sci_frame.h"
#include "sim/codeplug/codeplug.h"
#include "sim/air/air.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "tests/support/booted.h"
#include "tests/support/evlog_seen.h"

namespace {

constexpr unsigned SCI_UNIT = 0;  // serial port 1 is UART unit 0
constexpr u32 ANSWER_MS = 2000;   // radio time an answer may take at the line's speed

struct Shared {
    u32 assigned;
    u32 started;
    u32 echo_recorded;
    u32 overlong_recorded;
    u32 escape_state_before;
    u32 transparent_after;
    char answers[13][64];
};
Shared *shared() { return shared_page<Shared>(); }
Shared *const g_at_start = shared();

// The default configuration with its serial command interface record (port id 1, transparent
// mode allowed, progress reports on) switched on.
std::string sci_configuration() {
    std::string text = codeplug::default_text();
    text.replace(text.find("    34 = 0 "), 11, "    34 = 1 ");
    return text;
}

std::string with_sum(const std::string &text) {
    unsigned s = 0;
    for (unsigned char c : text) {
        s += c;
    }
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", (0x100 - (s & 0xFF)) & 0xFF);
    return text + hex;
}

bool ends_with(const std::string &s, const std::string &tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Sends a line and collects what comes back until the answer ends in tail (or the limit passes).
// A frame answered by the prompt alone is followed by a second frame of the same kind, so that an
// error frame after the first prompt is not missed.
std::string exchange(const std::string &line, const std::string &tail) {
    uart_model_test_inject(SCI_UNIT, line.data(), line.size());
    std::string got;
    wait_for([&] {
        got += uart_model_test_take_sent(SCI_UNIT);
        return ends_with(got, tail);
    }, ANSWER_MS);
    return got;
}

// Radio time passes with nothing on the line; what the radio sent meanwhile.
std::string silence(u32 ms) {
    std::string got;
    wait_for([&] {
        got += uart_model_test_take_sent(SCI_UNIT);
        return false;
    }, ms);
    return got;
}

void keep(u32 n, const std::string &s) {
    std::snprintf(shared()->answers[n], sizeof shared()->answers[n], "%s", s.c_str());
}

int talk_to_the_interface() {
    if (!wait_for([] { return portmgr_ports_of_service(SCI_SERVICE).first != PORTMGR_NO_PORT; },
                  20'000)) {
        return 1;
    }
    shared()->assigned = 1;
    if (!wait_for([] { return sci_started() != 0; }, 20'000)) {
        return 2;
    }
    shared()->started = 1;
    silence(500);  // the open's CR
    keep(0, exchange("f!\rf!\r", ".."));
    keep(1, exchange("c0099\r", "\r."));
    keep(2, exchange(with_sum("x00") + "\r", "\r."));
    keep(3, exchange("f*\rf[\r", ".."));
    keep(4, exchange("e01100\r", "\r"));
    shared()->echo_recorded = evlog_test_seen(SCI_EVLOG_CHECKSUM_ECHO) ? 1 : 0;
    keep(5, exchange("f!\rf!\r", ".."));
    keep(6, exchange("sFF12\r", "\r."));
    shared()->overlong_recorded = evlog_test_seen(SCI_EVLOG_OVERLONG_DATA) ? 1 : 0;
    keep(7, exchange("f!\rf!\r", ".."));
    // Transparent mode with '*' as escape character: a second of silence, "***", two seconds.
    keep(8, exchange(with_sum("t01*") + "\r", "."));
    keep(9, silence(1100));
    shared()->escape_state_before = sci_escape_state();
    uart_model_test_inject(SCI_UNIT, "***", 3);
    keep(10, silence(2100));
    shared()->transparent_after = sci_get_context() != nullptr ? sci_get_context()->transparent : 9;
    keep(11, exchange("f!\rf!\r", ".."));
    keep(12, exchange("c003D\rf!\r", ".."));
    return 0;
}

// The message service's data path as the test plays it, while radio time passes: each block the
// interface hands over is done; when the interface hands over another one at once (data waiting
// in the port), the data path takes that data from the port and is done again. What the radio
// sent meanwhile.
std::string with_data_path(u32 ms) {
    std::string got;
    wait_for([&] {
        got += uart_model_test_take_sent(SCI_UNIT);
        if (sci_transparent_mode_word() == 3) {
            in_task(TASK_PERS, [] {
                sci_block_ops.done();
                while (sci_transparent_mode_word() == 3 && sci_get_context() != nullptr) {
                    port_discard_rx(sci_get_context()->port);
                    sci_block_ops.done();
                }
            });
        }
        return false;
    }, ms);
    return got;
}

struct Edges {
    u32 entered;
    u32 two_kept;     // two escape characters and a pause: still transparent
    u32 data_kept;    // three, then data within two seconds: still transparent
    u32 blind_kept;   // three right after a block the interface did not watch: still transparent
    u32 cr_left;      // three and CR in one burst: command mode
    char after_cr[16];
};
Edges *edges() { return shared_page<Edges>(); }
Edges *const g_edges_at_start = edges();

bool transparent_now() {
    return sci_get_context() != nullptr && sci_get_context()->transparent != 0;
}

int transparent_edges() {
    if (!wait_for([] { return sci_started() != 0; }, 20'000)) {
        return 1;
    }
    silence(500);
    exchange(with_sum("t01+") + "\r", ".");
    edges()->entered = transparent_now() ? 1 : 0;
    with_data_path(1100);
    uart_model_test_inject(SCI_UNIT, "++", 2);
    with_data_path(3200);  // the pause hands the two over as data; then the escape's time
    edges()->two_kept = transparent_now() ? 1 : 0;
    with_data_path(1100);
    uart_model_test_inject(SCI_UNIT, "+++", 3);
    with_data_path(200);
    uart_model_test_inject(SCI_UNIT, "x", 1);  // within the two seconds
    with_data_path(2100);
    edges()->data_kept = transparent_now() ? 1 : 0;
    // A short block, then the data path holds the port for longer than the guard time while the
    // terminal goes on sending; right after it "+++" is no escape: the line was never silent.
    with_data_path(1100);
    uart_model_test_inject(SCI_UNIT, "ab", 2);
    wait_for([] { return sci_transparent_mode_word() == 3; }, ANSWER_MS);
    silence(1100);
    uart_model_test_inject(SCI_UNIT, "+++", 3);
    with_data_path(2100);
    edges()->blind_kept = transparent_now() ? 1 : 0;
    with_data_path(1100);
    uart_model_test_inject(SCI_UNIT, "+++\r", 4);
    const std::string after = silence(2100);  // the data path keeps the escape's block meanwhile
    std::snprintf(edges()->after_cr, sizeof edges()->after_cr, "%s", after.c_str());
    edges()->cr_left = transparent_now() ? 0 : 1;
    return 0;
}

TEST(SciBoot, EscapeSequenceEdges) {
    sim::BoardOptions options;
    options.uarts[SCI_UNIT] = {UartFarKind::TEST};
    sim::Board board(options);
    ASSERT_EQ(codeplug::program(board, codeplug::images_of(sci_configuration())).ended,
              sim::Ended::RETURNED);
    *edges() = Edges{};
    const sim::Boot boot = board.boot(transparent_edges);
    ASSERT_EQ(boot.ended, sim::Ended::RETURNED) << boot_end_name(boot.ended);
    ASSERT_EQ(boot.code, 0u);
    ASSERT_EQ(edges()->entered, 1u);
    EXPECT_EQ(edges()->two_kept, 1u) << "two escape characters and a pause";
    EXPECT_EQ(edges()->data_kept, 1u) << "data within the two seconds after the escape";
    EXPECT_EQ(edges()->blind_kept, 1u) << "an escape without the silence before it";
    EXPECT_EQ(edges()->cr_left, 1u) << "three escape characters and CR";
    EXPECT_EQ(std::string(edges()->after_cr), "\r.");
}

TEST(SciBoot, FramesAndTheEscapeFromTransparentMode) {
    sim::BoardOptions options;
    options.uarts[SCI_UNIT] = {UartFarKind::TEST};
    sim::Board board(options);
    ASSERT_EQ(codeplug::program(board, codeplug::images_of(sci_configuration())).ended,
              sim::Ended::RETURNED);
    *shared() = Shared{};
    const sim::Boot boot = board.boot(talk_to_the_interface);
    ASSERT_EQ(shared()->assigned, 1u) << "the interface never held serial port 1";
    ASSERT_EQ(shared()->started, 1u) << "the radio services' start-up never reached the interface";
    ASSERT_EQ(boot.ended, sim::Ended::RETURNED) << boot_end_name(boot.ended);
    ASSERT_EQ(boot.code, 0u);
    const auto answer = [](u32 n) { return std::string(shared()->answers[n]); };
    EXPECT_EQ(answer(0), "..");
    EXPECT_EQ(answer(1), "." + with_sum("e03002") + "\r.") << "wrong checksum";
    EXPECT_EQ(answer(2), "." + with_sum("e03001") + "\r.") << "ident not in the table";
    EXPECT_EQ(answer(3), "..");
    EXPECT_EQ(answer(4), ".09\r") << "the right checksum echoed, then the frame runs";
    EXPECT_EQ(shared()->echo_recorded, 1u);
    EXPECT_EQ(answer(5), "..");
    EXPECT_EQ(answer(6), "." + with_sum("e03003") + "\r.") << "code 3 at the CR";
    EXPECT_EQ(shared()->overlong_recorded, 1u);
    EXPECT_EQ(answer(7), "..") << "the port still answers";
    EXPECT_EQ(answer(8), ".") << "the prompt before transparent mode";
    EXPECT_EQ(answer(9), "") << "nothing during the guard time";
    EXPECT_EQ(shared()->escape_state_before, 1u) << "the guard time has passed";
    EXPECT_EQ(answer(10), "\r.") << "CR and the prompt once the escape's silence has passed";
    EXPECT_EQ(shared()->transparent_after, 0u);
    EXPECT_EQ(answer(11), "..") << "command mode again";
    EXPECT_EQ(answer(12), "..") << "'c' clears the user's requests";
}

// A radio event as the radio services post it: the emergency state 1 (0x1C89, word 0 after the
// 12-byte header, big-endian) reaches the serial peer as progress report 3 and its prompt.
struct Report {
    u32 started;
    char got[64];
};
Report *report() { return shared_page<Report>(); }
Report *const g_report_at_start = report();

int report_an_emergency() {
    if (!wait_for([] { return sci_started() != 0; }, 20'000)) {
        return 1;
    }
    report()->started = 1;
    silence(500);
    in_task(TASK_PERS, [] {
        alignas(8) u8 m[16] = {};
        auto *head = reinterpret_cast<TaskMessage *>(m);
        head->length = sizeof m;
        head->id = 0x1C89;
        head->kind = MSG_KIND_INLINE;
        m[8] = board_local_platform();
        m[10] = board_local_platform();
        m[15] = 1;
        msg_send_copy(TASK_PERS, head);
        return 0u;
    });
    std::string got;
    wait_for([&] {
        got += uart_model_test_take_sent(SCI_UNIT);
        return ends_with(got, "\r.");
    }, ANSWER_MS);
    std::snprintf(report()->got, sizeof report()->got, "%s", got.c_str());
    return 0;
}

TEST(SciBoot, AnEmergencyEventReachesThePeerAsAProgressReport) {
    sim::BoardOptions options;
    options.uarts[SCI_UNIT] = {UartFarKind::TEST};
    sim::Board board(options);
    ASSERT_EQ(codeplug::program(board, codeplug::images_of(sci_configuration())).ended,
              sim::Ended::RETURNED);
    *report() = Report{};
    const sim::Boot boot = board.boot(report_an_emergency);
    ASSERT_EQ(report()->started, 1u) << "the interface never started";
    ASSERT_EQ(boot.ended, sim::Ended::RETURNED) << boot_end_name(boot.ended);
    EXPECT_EQ(std::string(report()->got), with_sum("p0203") + "\r.");
}

// A GPS sentence through 'w' class 8 (test personality), then GET location/v0 as the CoAP layer
// hands it to the resource.
struct GpsInjection {
    u32 started;
    u32 api_started;
    u32 code_before;
    char prompt[8];
    char monitor[8];  // 'f' 0 with value 61: the traffic monitor on, 'w' accepted
    char answer[16];
    u32 injection_recorded;
    u32 code_after;
    char body[API_LOCATION_BODY_MAX];
    u32 body_length;
};
GpsInjection *gps_injection() { return shared_page<GpsInjection>(); }
GpsInjection *const g_gps_at_start = gps_injection();

// The answer's code to GET location/v0; its body kept.
u32 get_location(void) {
    return in_task(TASK_PERS, [] {
        CoapMessage *request = coap_new_message(COAP_TYPE_CON, COAP_GET, 1, nullptr, 0, 0, nullptr);
        coap_add_uri(&request->options, "location/v0");
        CoapResource *resource = coap_find_resource(coap_resources(), request->options);
        CoapMessage *response = coap_new_response(request, 0, 64);
        u32 code = 0;
        if (resource != nullptr && response != nullptr) {
            resource->handler(request, response);
            code = response->code;
            GpsInjection &g = *gps_injection();
            g.body_length = response->payload_length < sizeof g.body ? response->payload_length : 0;
            std::memcpy(g.body, response->payload, g.body_length);
        }
        coap_free_message(response);
        coap_free_message(request);
        return code;
    });
}

int inject_a_fix() {
    // The test personality gives the boot port to the console and no port to the interface, and
    // neither starts the application interface nor reports the radio services' start (0x2C2E):
    // the test does these as the normal personality does, the interface's role on serial port 1.
    if (!wait_for([] { return pers_get_personality() == PERS_TEST; }, 20'000)) {
        return 1;
    }
    in_task(TASK_PERS, [] {
        api_start();
        pers_assign_programmed_role(PERS_SVC_SERIAL_CMD, 1);
    });
    in_task(TASK_PERS, [] {
        alignas(8) u8 m[12] = {};
        auto *head = reinterpret_cast<TaskMessage *>(m);
        head->length = sizeof m;
        head->id = 0x2C2E;
        head->kind = MSG_KIND_INLINE;
        sci_radio_message_hook(head);
    });
    if (!wait_for([] { return portmgr_port_service(1) == SCI_SERVICE; }, 2'000)) {
        return 2;
    }
    GpsInjection &g = *gps_injection();
    g.started = 1;
    g.api_started = in_task(TASK_PERS, [] { return api_is_started() ? 1u : 0u; });
    silence(500);
    std::snprintf(g.prompt, sizeof g.prompt, "%s", exchange("f!\r", ".").c_str());
    std::snprintf(g.monitor, sizeof g.monitor, "%s",
                  exchange(with_sum("f03061") + "\rf!\r", "..").c_str());
    g.code_before = get_location();
    const std::string rmc =
        "$GPRMC,123519,A,4807.0380,N,01131.0000,E,022.4,084.4,230394,003.1,W*6A";
    char length[3];
    std::snprintf(length, sizeof length, "%02X", static_cast<unsigned>(4 + rmc.size()));
    std::snprintf(
        g.answer, sizeof g.answer, "%s",
        exchange(with_sum(std::string("w") + length + "0800" + rmc) + "\rf!\r", "..").c_str());
    g.injection_recorded = evlog_test_seen(SCI_EVLOG_INJECT_USED) ? 1 : 0;
    g.code_after = get_location();
    return 0;
}

TEST(SciBoot, AnInjectedRmcSentenceIsTheFixLocationAnswers) {
    sim::BoardOptions options;
    options.uarts[SCI_UNIT] = {UartFarKind::TEST};
    options.boot_mode = '%';
    sim::Board board(options);
    ASSERT_EQ(codeplug::program(board, codeplug::images_of(sci_configuration())).ended,
              sim::Ended::RETURNED);
    *gps_injection() = GpsInjection{};
    const sim::Boot boot = board.boot(inject_a_fix);
    ASSERT_EQ(gps_injection()->started, 1u) << "the interface never had the port: " << boot.code;
    ASSERT_EQ(boot.ended, sim::Ended::RETURNED) << boot_end_name(boot.ended);
    const GpsInjection &g = *gps_injection();
    EXPECT_EQ(g.api_started, 1u);
    EXPECT_EQ(std::string(g.prompt), ".") << "the interface answers on serial port 1";
    EXPECT_EQ(std::string(g.monitor), "..") << "the prompt alone, then the second frame's";
    EXPECT_EQ(g.code_before, u32{COAP_SERVICE_UNAVAILABLE}) << "no fix yet";
    EXPECT_EQ(std::string(g.answer), "..") << "the prompt alone, then the second frame's";
    EXPECT_EQ(g.injection_recorded, 1u);
    ASSERT_EQ(g.code_after, u32{COAP_CONTENT});
    pb_LocationInfo info = pb_LocationInfo_init_zero;
    pb_istream_t in =
        pb_istream_from_buffer(reinterpret_cast<const pb_byte_t *>(g.body), g.body_length);
    ASSERT_TRUE(pb_decode(&in, pb_LocationInfo_fields, &info));
    EXPECT_NEAR(info.latitude, 48 + 7.038 / 60, 1e-9);
    EXPECT_NEAR(info.longitude, 11 + 31.0 / 60, 1e-9);
    EXPECT_FLOAT_EQ(info.speed_knots, 22.4f);
    EXPECT_FALSE(info.has_altitude_m);
    EXPECT_EQ(info.fix_time.year, 2094);
    EXPECT_EQ(info.fix_time.minute, 35u);
}

// A group call from the air on the default channel while the interface is open reaches the port
// as the call's progress reports: 5 when it starts, 6 when it ends, each followed by 58 (the call
// flag cleared), every frame with its prompt.
struct AirCall {
    u32 started;
    u32 played;
    char got[1024];
};
AirCall *air_call() { return shared_page<AirCall>(); }
AirCall *const g_air_call_at_start = air_call();

int report_a_call_from_the_air() {
    if (!wait_for([] { return sci_started() != 0; }, 20'000)) {
        return 1;
    }
    air_call()->started = 1;
    silence(3000);
    air_call()->played = air("play call tg=1 src=1234 for 2 s") ? 1 : 0;
    const std::string got = silence(4000);
    std::snprintf(air_call()->got, sizeof air_call()->got, "%s", got.c_str());
    return 0;
}

TEST(SciBoot, AGroupCallFromTheAirReachesThePeerAsProgressReports) {
    sim::BoardOptions options;
    options.uarts[SCI_UNIT] = {UartFarKind::TEST};
    options.air_scenario = sim::air::scenario_dir() + "/default.air";
    sim::Board board(options);
    ASSERT_EQ(codeplug::program(board, codeplug::images_of(sci_configuration())).ended,
              sim::Ended::RETURNED);
    *air_call() = AirCall{};
    const sim::Boot boot = board.boot(report_a_call_from_the_air);
    ASSERT_EQ(air_call()->started, 1u) << "the interface never started";
    ASSERT_EQ(boot.ended, sim::Ended::RETURNED) << boot_end_name(boot.ended);
    EXPECT_EQ(air_call()->played, 1u);
    // The call's start, the heard call's party report and record (talkgroup 1, caller 1234 =
    // 0x4D2) once the call is followed to its end, then the call's progress and its end.
    EXPECT_EQ(std::string(air_call()->got), with_sum("p0205") + "\r." + with_sum("p06301001") +
                                                 "\r." + with_sum("r0D40010FF0004D2") + "\r." +
                                                 with_sum("p023A") + "\r." + with_sum("p0206") +
                                                 "\r.");
}

}  // namespace
