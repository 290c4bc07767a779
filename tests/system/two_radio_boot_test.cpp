// tests/system/two_radio_boot_test.cpp: two booted radios on one air. Each radio boots on the
// default configuration (the home channel through its repeater) with its own flash and air; the
// two airs are joined by a socketpair (sim::air::bus_attach) and keep one clock. Radio A
// transmits a call; its units, talked back by the repeater, reach radio B's receive path: B's
// gate opens ("audio audible" in B's DSP trace) while A talks and closes after A's terminator.
// The trunked unit-to-unit call: A (unit 1001) and B (unit 1002, its own configuration) lock on
// the same site, which runs in A's air and reaches B over the bus (bus_carry_sites); A calls B,
// the site pages B, B shows the call and answers, the grant takes both to the traffic channel,
// A's voice reaches B's receive path, and A's release returns both to the control channel; so does
// B's release (its cancel-service request reaches the site) in the second trunked test.
// The talker alias: A's alias, programmed on the conventional network, goes out packed in the
// link control of its voice and is B's name for the caller. The maker's data message: A's message
// to B on SAP 50 is taken and answered delivered by B, and A reports the delivery. The text
// message: an application POSTs a text to A's CoAP interface (text-msg/v0/messages/send, over the
// host link); A sends it on the air as a maker message, B stores it (0x1D5C to B's panel) and lists
// it in its own text-msg/v0/messages/received, and A's request ends delivered.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <vector>
#include <string>

#include "p25sig/services/mfr_alias.h"
#include "p25sig/services/mfr_data.h"
#include "platform/byteorder.h"
#include "platform/net/hostlink_model.h"
#include "platform/hw/dsp/dsp_model.h"
#include "services/p25app_reg.h"
#include "services/p25app_slots.h"
#include "services/p25app_ucall.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "sim/air/air.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "net/txtmsg.h"
#include "tests/support/boot_pair.h"
#include "tests/support/handled.h"
#include "tests/support/booted.h"
#include "tests/support/trunk_boot.h"
#include "tests/system/trunk_call_fixture.h"

namespace {

struct Shared {
    u32 a_step;
    u32 b_step;
    u8 b_audible_before;
    u8 b_audible_during;
    u8 b_audible_after;
    u32 a_captures;
    // The trunked unit-to-unit call.
    u32 a_unit;
    u32 b_unit;
    u32 b_ready;         // B registered on the site
    u32 a_active;        // A's call active on the traffic channel
    u32 a_rx_hz;
    u32 a_talked;        // A's talk ended
    u32 a_back;          // A back on its control channel, idle
    u32 b_alerting;
    u32 b_call_record;   // 0x1C13 handled by B's PERS while it was paged
    u32 b_active;
    u32 b_rx_hz;
    u32 b_audible;
    u32 b_back;
    u32 b_state_after;
    u32 b_done;
    u32 b_releases;      // the called side (B) ends the call, not A
    char release[160];   // the first cancel-service request the site heard
    char a_lines[5][160];
    char b_lines[2][160];
    // The talker alias.
    char alias_lines[1][160];  // A's link control with its alias, as the repeater sent it
    u32 b_alias_state;
    char b_alias[16];
    char b_caller[16];
    u32 b_caller_found;
    u32 b_icon;
    // The maker's data message.
    u32 a_sent;
    u32 a_delivered;
    u32 a_failed;
    u32 b_taken;
    char data_lines[1][240];    // A's message
    char answer_lines[1][240];  // B's answer
    // The text message over CoAP.
    u32 a_post_code;            // the CoAP code of A's answer to the POST
    u32 a_final_state;          // the text's kind in A's GET ...send?id=1
    char a_send_record[200];    // that record, hex
    u32 b_panel_kind;           // kind of the 0x1D5C that reached B's panel, +1
    u32 b_panel_source;
    char b_panel_text[64];
    char b_received_ids[64];    // B's GET .../received answer body, hex
    char b_received_record[400];  // B's GET .../received?id=1 answer body
};
Shared *shared() { return shared_page<Shared>(); }
Shared *const g_at_start = shared();

int g_fd[2] = {-1, -1};

bool receiving(void) {
    return boot_settled() && wait_for([] { return dsp_model_count_of(96) > 0; }, 5'000);
}

void join(int mine, int other) {
    close(other);
    sim::air::bus_attach(mine);
}

void leave(int mine) {
    sim::air::bus_detach();
    shutdown(mine, SHUT_RDWR);  // the other radio's barrier sees the end, whoever holds copies
}

void send_tx(MessageId id) {
    u8 raw[16] = {};
    const TaskMessage head{16, id, MSG_KIND_INLINE};
    std::memcpy(raw, &head, sizeof head);
    const u32 word = 3u << 24 | 4u << 18;
    std::memcpy(raw + 12, &word, 4);
    msg_send_copy(TASK_CP, reinterpret_cast<const TaskMessage *>(raw));
}

void send_volume(u8 level) {
    u8 raw[12] = {};
    const TaskMessage head{12, 0x1832, MSG_KIND_INLINE};
    std::memcpy(raw, &head, sizeof head);
    raw[8] = level;
    msg_send_copy(TASK_CP, reinterpret_cast<const TaskMessage *>(raw));
}

int radio_a(void) {
    Shared &s = *shared();
    join(g_fd[0], g_fd[1]);
    if (!receiving()) {
        leave(g_fd[0]);
        return 1;
    }
    s.a_step = 1;
    kthread_delay(100);  // B is listening
    send_tx(0x1804);
    kthread_delay(150);  // 1.5 s of voice
    send_tx(0x1806);
    kthread_delay(300);
    s.a_captures = static_cast<u32>(sim::air::captures().size());
    s.a_step = 2;
    leave(g_fd[0]);
    return 0;
}

int radio_b(void) {
    Shared &s = *shared();
    join(g_fd[1], g_fd[0]);
    if (!receiving()) {
        leave(g_fd[1]);
        return 1;
    }
    send_volume(20);
    s.b_step = 1;
    s.b_audible_before = dsp_model_audible() ? 1 : 0;
    s.b_audible_during = wait_for([] { return dsp_model_audible(); }, 3'000) ? 1 : 0;
    s.b_step = 2;
    s.b_audible_after = wait_for([] { return !dsp_model_audible(); }, 3'000) ? 0 : 1;
    s.b_step = 3;
    leave(g_fd[1]);
    return 0;
}

// The talker alias: A talks with the periodic-data flag set; its alias goes out in the voice's
// link control and B holds it as the caller's name.
int alias_a(void) {
    Shared &s = *shared();
    join(g_fd[0], g_fd[1]);
    if (!receiving()) {
        leave(g_fd[0]);
        return 1;
    }
    s.a_step = 1;
    kthread_delay(100);  // B is listening
    u8 raw[16] = {};
    const TaskMessage head{16, 0x1804, MSG_KIND_INLINE};
    std::memcpy(raw, &head, sizeof head);
    const u32 word = 3u << 24 | 1u << 22 | 4u << 18;  // bit 22: periodic data
    std::memcpy(raw + 12, &word, 4);
    msg_send_copy(TASK_CP, reinterpret_cast<const TaskMessage *>(raw));
    kthread_delay(300);  // 3 s of voice: the schedule sends the alias at least once
    send_tx(0x1806);
    kthread_delay(300);
    keep_first_lines(s.alias_lines, trunk_call::air_text(), {"LC lco=0 mfid=7E "});
    s.a_step = 2;
    wait_for([&s] { return s.b_step >= 2; }, 10'000);
    leave(g_fd[0]);
    return 0;
}

int alias_b(void) {
    Shared &s = *shared();
    join(g_fd[1], g_fd[0]);
    if (!receiving()) {
        leave(g_fd[1]);
        return 1;
    }
    s.b_step = 1;
    wait_for([] { return in_task(TASK_PERS, [] { return mfr_alias_state(); }) == MFR_ALIAS_RECEIVED; },
             10'000);
    in_task(TASK_PERS, [&s] {
        s.b_alias_state = mfr_alias_state();
        (void)mfr_alias_received(s.b_alias, sizeof s.b_alias);
        u32 length = 0;
        u16 icon = 0;
        s.b_caller_found = mfr_format_caller_name(P25Address{1001, 0, 0}, s.b_caller,
                                                  sizeof s.b_caller, 1, &length, &icon);
        s.b_icon = icon;
        return 0u;
    });
    s.b_step = 2;
    wait_for([&s] { return s.a_step >= 2; }, 10'000);
    leave(g_fd[1]);
    return 0;
}

// The default configuration with a talker alias on the conventional P25 network.
codeplug::Images alias_images(const char *alias) {
    std::string cfg = codeplug::default_text();
    const std::string network = "  instance 1                    # conventional P25\n    0 = 0\n";
    const size_t at = cfg.find(network);
    if (at == std::string::npos) {
        ADD_FAILURE() << "the conventional network moved in the default configuration";
        return codeplug::default_images();
    }
    cfg.insert(at + network.size(), std::string("    60 = \"") + alias + "\"\n    61 = 1\n");
    return codeplug::images_of(cfg);
}

// The maker's data message: A sends "HELLO" to B (unit 1002) on SAP 50, a confirmed packet
// (its data: B's address, SAP 50, the envelope 01 00 05 00 "HELLO"); B takes it and answers
// status 0 (01 01 01 00 00) to A (1001), and A reports the delivery.
constexpr const char *kSentPacket =
    "PDU packet fmt=16 an=1 io=1 sap=1F mfid=7E llid=1002 blocks=2 pad=15 hdr crc ok packet "
    "crc32 ok crc9 ok data=0003E9F20100050048454C4C4F ";
constexpr const char *kAnswerPacket =
    "PDU packet fmt=16 an=1 io=1 sap=1F mfid=7E llid=1001 blocks=1 pad=3 hdr crc ok packet "
    "crc32 ok crc9 ok data=0003EAF20101010000 ";
const MfrDataCallbacks kDataCallbacks{
    [] { shared()->a_sent = 1; },
    [](u32 code) { shared()->a_failed = 100 + code; },
    [](u32) {},
    [](u32 code) { shared()->a_failed = code; },
    [](u32 one) { shared()->a_delivered = one; },
};

int data_a(void) {
    Shared &s = *shared();
    join(g_fd[0], g_fd[1]);
    if (!receiving()) {
        leave(g_fd[0]);
        return 1;
    }
    s.a_step = 1;
    wait_for([&s] { return s.b_step >= 1; }, 10'000);
    kthread_delay(100);
    in_task(TASK_PERS, [] {
        static const u8 text[5] = {'H', 'E', 'L', 'L', 'O'};
        mfr_send_data_message(1002, 0, text, sizeof text, &kDataCallbacks, 7, 9);
        return 0u;
    });
    wait_for([&s] { return s.b_step >= 2; }, 20'000);
    wait_for([&s] { return s.a_delivered != 0 || s.a_failed != 0; }, 5'000);
    keep_first_lines(s.data_lines, trunk_call::air_text(), {kSentPacket});
    s.a_step = 2;
    wait_for([&s] { return s.b_step >= 2; }, 20'000);
    leave(g_fd[0]);
    return 0;
}

// B answers the message it took with status 0, confirmed, to A.
bool answered(void) {
    for (const std::string &l : trunk_call::air_text()) {
        if (l.find(" tx ") != std::string::npos && l.find(kAnswerPacket) != std::string::npos) {
            return true;
        }
    }
    return false;
}

int data_b(void) {
    Shared &s = *shared();
    join(g_fd[1], g_fd[0]);
    if (!receiving()) {
        leave(g_fd[1]);
        return 1;
    }
    s.b_step = 1;
    s.b_taken = wait_for(answered, 15'000) ? 1 : 0;
    keep_first_lines(s.answer_lines, trunk_call::air_text(), {kAnswerPacket});
    s.b_step = 2;
    wait_for([&s] { return s.a_step >= 2; }, 10'000);
    leave(g_fd[1]);
    return 0;
}

// The default configuration with the unit id given on the conventional P25 network, which takes
// the maker's data messages (0x1156F).
codeplug::Images data_images(u32 unit) {
    std::string cfg = codeplug::default_text();
    const std::string network = "  instance 1                    # conventional P25\n    0 = 0\n    1 = 1001\n";
    const std::string settings = "    75 = 1                      # short messages\n";
    const size_t at = cfg.find(network);
    const size_t f = cfg.find(settings);
    if (at == std::string::npos || f == std::string::npos) {
        ADD_FAILURE() << "the conventional network moved in the default configuration";
        return codeplug::default_images();
    }
    cfg.replace(at, network.size(),
                "  instance 1\n    0 = 0\n    1 = " + std::to_string(unit) + "\n");
    cfg.insert(f + settings.size(), "    111 = 1\n");  // record 21 comes before record 200
    return codeplug::images_of(cfg);
}

// ---- The text message over CoAP ---------------------------------------------------------------
// The application stands on the far side of the host link (10.77.0.1) and speaks CoAP to the
// radio's application interface (10.77.0.2, port 5683); the sink keeps each answer by message id.
constexpr u32 kRadioIp = 0x0A4D0002;
constexpr u32 kAppIp = 0x0A4D0001;
constexpr u16 kAppPort = 40000;
constexpr u32 kAnswers = 16;
struct CoapAnswer {
    u32 code;  // 0: none yet
    u32 length;
    u8 payload[600];
};
CoapAnswer g_coap[kAnswers];

void coap_sink(const u8 *packet, size_t len, void *) {
    if (len < 32 || (packet[0] >> 4) != 4 || packet[9] != 17) {
        return;
    }
    const size_t ihl = (packet[0] & 0x0Fu) * 4u;
    const u8 *udp = packet + ihl;
    const size_t udp_len = be16_get(udp + 4);
    if (be16_get(udp) != 5683 || udp_len < 12 || ihl + udp_len > len) {
        return;
    }
    const u8 *c = udp + 8;
    const size_t n = udp_len - 8;
    const u16 mid = be16_get(c + 2);
    if ((c[0] >> 4) != 0x6 || mid >= kAnswers) {  // piggybacked answers (ACK) only
        return;
    }
    size_t at = 4u + (c[0] & 0x0Fu);
    while (at < n && c[at] != 0xFF) {  // the options: their deltas and lengths (short forms)
        u32 delta = c[at] >> 4;
        u32 olen = c[at] & 0x0Fu;
        ++at;
        if (delta == 13) ++at;
        if (delta == 14) at += 2;
        if (olen == 13) olen = 13u + c[at++];
        at += olen;
    }
    CoapAnswer &a = g_coap[mid];
    a.length = 0;
    if (at < n && c[at] == 0xFF) {
        a.length = static_cast<u32>(std::min(n - at - 1, sizeof a.payload));
        std::memcpy(a.payload, c + at + 1, a.length);
    }
    a.code = c[1];
}

// A confirmable request (no token) with the path's segments and an optional query and payload.
void coap_request(u16 mid, u8 code, std::initializer_list<const char *> path, const char *query,
                  const std::vector<u8> &payload) {
    g_coap[mid] = CoapAnswer{};
    std::vector<u8> c = {0x40, code, static_cast<u8>(mid >> 8), static_cast<u8>(mid)};
    u32 last = 0;
    auto option = [&](u32 number, const char *value) {
        const size_t n = std::strlen(value);
        c.push_back(static_cast<u8>((number - last) << 4 | n));
        c.insert(c.end(), value, value + n);
        last = number;
    };
    for (const char *segment : path) option(11, segment);
    if (query != nullptr) option(15, query);
    if (!payload.empty()) {
        c.push_back(0xFF);
        c.insert(c.end(), payload.begin(), payload.end());
    }
    std::vector<u8> p(28 + c.size(), 0);
    p[0] = 0x45;
    be16_put(&p[2], static_cast<u16>(p.size()));
    p[8] = 64;
    p[9] = 17;
    be32_put(&p[12], kAppIp);
    be32_put(&p[16], kRadioIp);
    u32 sum = 0;
    for (size_t i = 0; i < 20; i += 2) sum += be16_get(&p[i]);
    while (sum > 0xFFFF) sum = (sum & 0xFFFFu) + (sum >> 16);
    be16_put(&p[10], static_cast<u16>(~sum & 0xFFFFu));
    be16_put(&p[20], kAppPort);
    be16_put(&p[22], 5683);
    be16_put(&p[24], static_cast<u16>(8 + c.size()));  // checksum 0: none
    std::memcpy(&p[28], c.data(), c.size());
    hostlink_model_post(p.data(), p.size());
}

// The answer's code, once it came within ms; 0 when none came.
u32 coap_answer(u16 mid, u32 ms) {
    wait_for([mid] { return g_coap[mid].code != 0; }, ms);
    return g_coap[mid].code;
}

std::string hex(const u8 *b, u32 n) {
    std::string s;
    char two[3];
    for (u32 i = 0; i < n; ++i) {
        std::snprintf(two, sizeof two, "%02X", b[i]);
        s += two;
    }
    return s;
}

// pb_TextSendRequest {destination: "dmr-unit:1002", text: kText}.
constexpr const char *kText = "MEET AT GATE 4";
std::vector<u8> text_request(void) {
    const std::string destination = "dmr-unit:1002";
    std::vector<u8> b = {0x0A, static_cast<u8>(destination.size())};
    b.insert(b.end(), destination.begin(), destination.end());
    b.push_back(0x12);
    b.push_back(static_cast<u8>(std::strlen(kText)));
    b.insert(b.end(), kText, kText + std::strlen(kText));
    return b;
}

// The value of a varint field of a protocol-buffer body (top level); -1 when absent.
s64 pb_varint(const u8 *b, u32 n, u32 field) {
    u32 at = 0;
    while (at < n) {
        const u32 key = b[at++];
        u64 v = 0;
        switch (key & 7u) {
        case 0:
            for (u32 shift = 0; at < n; shift += 7) {
                v |= u64{b[at] & 0x7Fu} << shift;
                if ((b[at++] & 0x80u) == 0) break;
            }
            if ((key >> 3) == field) return static_cast<s64>(v);
            break;
        case 2:
            if (at >= n) return -1;
            at += 1u + b[at];  // the records here are short: one length byte
            break;
        default: return -1;
        }
    }
    return -1;
}

int text_a(void) {
    Shared &s = *shared();
    join(g_fd[0], g_fd[1]);
    if (!receiving()) {
        leave(g_fd[0]);
        return 1;
    }
    hostlink_model_set_host(coap_sink, nullptr);
    s.a_step = 1;
    wait_for([&s] { return s.b_step >= 1; }, 10'000);
    // The POST, again while the radio's channel display has not given the channel's text
    // capability (0x1C18) yet (5.03).
    for (u16 mid = 1; mid < 6 && s.a_post_code != 0x41; ++mid) {
        kthread_delay(10);
        coap_request(mid, 0x02, {"text-msg", "v0", "messages", "send"}, nullptr, text_request());
        s.a_post_code = coap_answer(mid, 2'000);
    }
    if (s.a_post_code != 0x41) {
        leave(g_fd[0]);
        return 2;
    }
    // The request ends when B has answered the maker message: kind 2 (delivered) or a failure.
    u16 mid = 6;
    wait_for(
        [&s, &mid] {
            if (mid + 1u >= kAnswers) return true;
            coap_request(mid, 0x01, {"text-msg", "v0", "messages", "send"}, "id=1", {});
            if (coap_answer(mid, 1'000) == 0x45) {
                const CoapAnswer &a = g_coap[mid];
                const s64 state = pb_varint(a.payload, a.length, 1);
                s.a_final_state = static_cast<u32>(state);
                const std::string h = hex(a.payload, std::min<u32>(a.length, 99));
                std::snprintf(s.a_send_record, sizeof s.a_send_record, "%s", h.c_str());
                if (state != 1) return true;  // no longer sending
            }
            ++mid;
            kthread_delay(100);
            return false;
        },
        20'000);
    s.a_step = 2;
    wait_for([&s] { return s.b_step >= 2; }, 20'000);
    leave(g_fd[0]);
    return 0;
}

int text_b(void) {
    Shared &s = *shared();
    join(g_fd[1], g_fd[0]);
    if (!receiving()) {
        leave(g_fd[1]);
        return 1;
    }
    hostlink_model_set_host(coap_sink, nullptr);
    s.b_step = 1;
    // The stored text reaches B's panel as 0x1D5C (the UI engine handles it).
    handled::History history({{TASK_UIMMI_ENGINE, 0x1D5C, 0x1D5C}});
    history.mark();
    for (u32 waited = 0; waited < 30'000 && s.b_panel_kind == 0; waited += 100) {
        history.watch(100);
        handled::Seen seen[4];
        if (history.publish(seen) != 0) {
            s.b_panel_kind = 1;
        }
    }
    in_task(TASK_PERS, [&s] {
        u32 length = 0;
        u32 source = 0;
        u32 found = txtmsg_read_received(0, sizeof s.b_panel_text, s.b_panel_text, &length, &source,
                                         nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        s.b_panel_source = source;
        return found;
    });
    wait_for([&s] { return s.a_step >= 2; }, 30'000);
    // B's own application lists the text by id, and gives it by id.
    coap_request(1, 0x01, {"text-msg", "v0", "messages", "received"}, nullptr, {});
    if (coap_answer(1, 2'000) == 0x45) {
        const std::string h = hex(g_coap[1].payload, std::min<u32>(g_coap[1].length, 30));
        std::snprintf(s.b_received_ids, sizeof s.b_received_ids, "%s", h.c_str());
    }
    coap_request(2, 0x01, {"text-msg", "v0", "messages", "received"}, "id=1", {});
    if (coap_answer(2, 2'000) == 0x45) {
        const std::string h = hex(g_coap[2].payload, std::min<u32>(g_coap[2].length, 190));
        std::snprintf(s.b_received_record, sizeof s.b_received_record, "%s", h.c_str());
    }
    s.b_step = 2;
    leave(g_fd[1]);
    return 0;
}

// The maker's data messages (as above) with the conventional network's data messages offered to
// the radio's services (0x1156E), so a text is carried by them.
codeplug::Images text_images(u32 unit) {
    std::string cfg = codeplug::default_text();
    const std::string network = "  instance 1                    # conventional P25\n    0 = 0\n    1 = 1001\n";
    const std::string settings = "    75 = 1                      # short messages\n";
    const size_t at = cfg.find(network);
    const size_t f = cfg.find(settings);
    if (at == std::string::npos || f == std::string::npos) {
        ADD_FAILURE() << "the conventional network moved in the default configuration";
        return codeplug::default_images();
    }
    cfg.replace(at, network.size(),
                "  instance 1\n    0 = 0\n    1 = " + std::to_string(unit) + "\n");
    cfg.insert(f + settings.size(), "    110 = 1\n    111 = 1\n");
    return codeplug::images_of(cfg);
}

using namespace trunk_call;

constexpr u32 kUnitA = 1001;
constexpr u32 kUnitB = 1002;

u32 ucall_state(void) { return in_task(TASK_PERS, [] { return p25app_ucall_state(); }); }
bool idle_on_control(void) { return on_control() && ucall_state() == UCALL_IDLE; }
u32 working_unit(void) { return in_task(TASK_PERS, [] { return p25app_get_working_unit_id(); }); }

// Radio A: runs the sites for both, calls B once B is registered, talks and ends the call.
int trunked_a(void) {
    Shared &s = *shared();
    sim::air::bus_carry_sites(true);
    join(g_fd[0], g_fd[1]);
    air("site peer " + std::to_string(kUnitB) + " silent");  // B answers its page itself
    if (const int e = lock_on_site()) {
        leave(g_fd[0]);
        return e;
    }
    if (!register_on_site()) {
        leave(g_fd[0]);
        return 3;
    }
    s.a_unit = working_unit();
    if (!wait_for([&s] { return s.b_ready != 0; }, 60'000)) {
        leave(g_fd[0]);
        return 4;
    }
    in_task(TASK_PERS, [] {
        P25CallRecord r{};
        r.first = kUnitB;
        p25app_slot_request(P25_SLOT_UNIT, &r, 0);
    });
    s.a_active = wait_for([] { return ucall_state() == UCALL_CALL_ACTIVE; }, 10'000) ? 1 : 0;
    s.a_rx_hz = rx_hz();
    kthread_delay(50);
    send_tx(0x1804);
    kthread_delay(150);  // 1.5 s of voice
    send_tx(0x1806);
    s.a_talked = 1;
    wait_for([&s] { return s.b_audible != 0 || s.b_done != 0; }, 3'000);
    kthread_delay(100);
    if (s.b_releases != 0) {
        const auto release_line = [] {
            for (const std::string &l : air_text()) {
                if (l.find("CAN_SRV_REQ svc=04") != std::string::npos) {
                    return l;
                }
            }
            return std::string();
        };
        wait_for([&] { return !release_line().empty(); }, 20'000);
        std::snprintf(s.release, sizeof s.release, "%s", release_line().c_str());
        // B's release: A returns to its control channel; its machine keeps the ended call for
        // its user, whose end clears it.
        s.a_back = wait_for(on_control, 20'000) ? 1 : 0;
        in_task(TASK_PERS, [] { p25app_slot_end(P25_SLOT_UNIT, 1); });
        s.a_back = s.a_back != 0 && wait_for(idle_on_control, 5'000) ? 1 : 0;
    } else {
        in_task(TASK_PERS, [] { p25app_slot_end(P25_SLOT_UNIT, 1); });
        s.a_back = wait_for(idle_on_control, 15'000) ? 1 : 0;
    }
    const std::string a = std::to_string(kUnitA);
    const std::string b = std::to_string(kUnitB);
    keep_first_lines(s.a_lines, air_text(),
                     {("UU_V_REQ opts=00 target=" + b + " unit=" + a).c_str(),
                      ("UU_ANS_REQ opts=00 target=" + b + " src=" + a).c_str(),
                      ("UU_ANS_RSP opts=00 answer=20 target=" + a).c_str(),
                      ("UU_V_CH_GRANT ch=1019 target=" + b + " src=" + a).c_str(),
                      // A's voice: the unit-to-unit link control (its explicit form, LCO 0x0A)
                      // with B (0x3EA) as target and A (0x3E9) as source.
                      "LDU1 nac=123 LC lco=10 mfid=00 000003EA0003E9"});
    wait_for([&s] { return s.b_done != 0; }, 30'000);
    leave(g_fd[0]);
    return 0;
}

// Radio B: hears the site through A's air, is paged, shows the call, answers and listens.
int trunked_b(void) {
    Shared &s = *shared();
    join(g_fd[1], g_fd[0]);
    const auto done = [&s](int code) {
        s.b_done = 1;
        leave(g_fd[1]);
        return code;
    };
    if (const int e = lock_on_site()) {
        return done(e);
    }
    if (!register_on_site()) {
        return done(3);
    }
    s.b_unit = working_unit();
    send_volume(20);
    const u64 since = sys_time_raw();
    s.b_ready = 1;
    s.b_alerting = wait_for([&s, since] {
        s.b_call_record |= pers_handled(0x1C13, since) ? 1 : 0;
        return ucall_state() == UCALL_ALERTING;
    }, 30'000) ? 1 : 0;
    s.b_call_record |= pers_handled(0x1C13, since) ? 1 : 0;
    kthread_delay(20);
    in_task(TASK_PERS, [] { p25app_ucall_accept(); });
    s.b_active = wait_for([] { return ucall_state() == UCALL_CALL_ACTIVE; }, 10'000) ? 1 : 0;
    s.b_rx_hz = rx_hz();
    s.b_audible = wait_for([] { return dsp_model_audible(); }, 5'000) ? 1 : 0;
    if (s.b_releases != 0) {
        wait_for([&s] { return s.a_talked != 0; }, 5'000);
        kthread_delay(100);
        in_task(TASK_PERS, [] { p25app_slot_end(P25_SLOT_UNIT, 1); });
    }
    s.b_back = wait_for(on_control, 20'000) ? 1 : 0;
    // The called side's machine keeps the ended call for its user (no end timer configured):
    // the user's end clears it.
    in_task(TASK_PERS, [] { p25app_slot_end(P25_SLOT_UNIT, 1); });
    wait_for([] { return ucall_state() == UCALL_IDLE; }, 5'000);
    s.b_state_after = ucall_state();
    // B's own answer as captured (ISP 0x05, answer 0x20, the caller 1001 = 0x3E9, B 1002 = 0x3EA)
    // and A's first LDU1 as the site repeated it on the traffic channel.
    keep_first_lines(s.b_lines, air_text(),
                     {"op=05 mfid=00 args=00200003E90003EA", "air 851.318750 LDU1"});
    return done(0);
}

// The default configuration with B's own unit id on the trunked network, and a unit-to-unit call
// requested as soon as the user asks for it (network flag 0x1E632).
codeplug::Images trunked_images(u32 unit) {
    std::string cfg = codeplug::default_text();
    const std::string network = "    0 = 3\n    1 = 1001\n";
    const std::string flag = "    33 = 0xFFA1\n    44 = 1\n    48 = 1\n";
    const size_t at = cfg.find(network);
    const size_t f = cfg.find(flag);
    if (at == std::string::npos || f == std::string::npos) {
        ADD_FAILURE() << "the trunked network's records moved in the default configuration";
        return codeplug::default_images();
    }
    cfg.insert(f + flag.size(), "    50 = 1\n");
    cfg.replace(at, network.size(), "    0 = 3\n    1 = " + std::to_string(unit) + "\n");
    return codeplug::images_of(cfg);
}

class TwoRadioBoot : public testing::Test {
  protected:
    std::optional<sim::Board> a;
    std::optional<sim::Board> b;

    void SetUp() override {
        std::memset(shared(), 0, sizeof(Shared));
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, g_fd), 0);
    }
    void boards(const char *a_air, const char *b_air, const codeplug::Images &a_images,
                const codeplug::Images &b_images) {
        sim::BoardOptions o;
        o.air_scenario = sim::air::scenario_dir() + "/" + a_air;
        a.emplace(o);
        o.air_scenario = sim::air::scenario_dir() + "/" + b_air;
        b.emplace(o);
        ASSERT_EQ(codeplug::program(*a, a_images).ended, sim::Ended::RETURNED);
        ASSERT_EQ(codeplug::program(*b, b_images).ended, sim::Ended::RETURNED);
    }
    void boot_both(sim::Scenario a_run, sim::Scenario b_run, sim::Boot &ra, sim::Boot &rb) {
        boot_pair(*a, a_run, *b, b_run, ra, rb);
    }
    void TearDown() override {
        close(g_fd[0]);
        close(g_fd[1]);
    }
};

}  // namespace

TEST_F(TwoRadioBoot, OneRadiosCallIsHeardByTheOther) {
    ASSERT_NO_FATAL_FAILURE(
        boards("default.air", "default.air", codeplug::default_images(), codeplug::default_images()));
    sim::Boot ra{};
    sim::Boot rb{};
    boot_both(radio_a, radio_b, ra, rb);
    const Shared &s = *shared();
    ASSERT_EQ(ra.ended, sim::Ended::RETURNED) << ra.code;
    ASSERT_EQ(rb.ended, sim::Ended::RETURNED) << rb.code;
    EXPECT_EQ(ra.code, 0);
    EXPECT_EQ(rb.code, 0);
    EXPECT_EQ(s.a_step, 2u);
    EXPECT_GT(s.a_captures, 3u) << "A's call went on the air";
    ASSERT_GE(s.b_step, 3u);
    EXPECT_EQ(s.b_audible_before, 0);
    EXPECT_EQ(s.b_audible_during, 1) << "B's gate opens for A's call";
    EXPECT_EQ(s.b_audible_after, 0) << "and closes after its end";
}

TEST_F(TwoRadioBoot, OneRadiosTalkerAliasGoesOutPackedAndIsTheCallersNameAtTheOther) {
    ASSERT_NO_FATAL_FAILURE(boards("default.air", "default.air", alias_images("ABCDEFGH"),
                                   alias_images("RADIOB")));
    sim::Boot ra{};
    sim::Boot rb{};
    boot_both(alias_a, alias_b, ra, rb);
    const Shared &s = *shared();
    ASSERT_EQ(ra.ended, sim::Ended::RETURNED) << ra.code;
    ASSERT_EQ(rb.ended, sim::Ended::RETURNED) << rb.code;
    EXPECT_EQ(ra.code, 0);
    EXPECT_EQ(rb.code, 0);
    // "ABCDEFGH" seven bits a character behind the maker's identifier, in A's transmitted LDU1.
    EXPECT_NE(std::string(s.alias_lines[0]).find(" tx "), std::string::npos) << s.alias_lines[0];
    EXPECT_NE(std::string(s.alias_lines[0]).find("LDU1 nac=293 LC lco=0 mfid=7E 830A1C48B1A3C8"),
              std::string::npos)
        << s.alias_lines[0];
    EXPECT_EQ(s.b_alias_state, MFR_ALIAS_RECEIVED);
    EXPECT_STREQ(s.b_alias, "ABCDEFGH");
    EXPECT_EQ(s.b_caller_found, 1u);
    EXPECT_STREQ(s.b_caller, "ABCDEFGH");
    EXPECT_EQ(s.b_icon, MFR_ALIAS_ICON);
}

TEST_F(TwoRadioBoot, AMakerDataMessageIsAnsweredByTheOtherRadioAndReportedDelivered) {
    ASSERT_NO_FATAL_FAILURE(
        boards("default.air", "default.air", data_images(1001), data_images(1002)));
    sim::Boot ra{};
    sim::Boot rb{};
    boot_both(data_a, data_b, ra, rb);
    const Shared &s = *shared();
    ASSERT_EQ(ra.ended, sim::Ended::RETURNED) << ra.code;
    ASSERT_EQ(rb.ended, sim::Ended::RETURNED) << rb.code;
    EXPECT_EQ(s.a_sent, 1u);
    EXPECT_EQ(s.a_failed, 0u);
    EXPECT_NE(std::string(s.data_lines[0]).find(kSentPacket), std::string::npos) << s.data_lines[0];
    EXPECT_EQ(s.b_taken, 1u);
    EXPECT_NE(std::string(s.answer_lines[0]).find(kAnswerPacket), std::string::npos)
        << s.answer_lines[0];
    EXPECT_EQ(s.a_delivered, 1u) << "A reports the delivery";
}

TEST_F(TwoRadioBoot, ATrunkedUnitToUnitCallFromOneRadioIsAnsweredAndHeardByTheOther) {
    ASSERT_NO_FATAL_FAILURE(boards("trunk_sites.air", "trunk_sites_remote.air", trunked_images(kUnitA),
                                   trunked_images(kUnitB)));
    sim::Boot ra{};
    sim::Boot rb{};
    boot_both(trunked_a, trunked_b, ra, rb);
    const Shared &s = *shared();
    ASSERT_EQ(ra.ended, sim::Ended::RETURNED) << ra.code;
    ASSERT_EQ(rb.ended, sim::Ended::RETURNED) << rb.code;
    EXPECT_EQ(ra.code, 0) << "A: 1 no boot, 2 no control channel, 3 not registered, 4 B never ready";
    EXPECT_EQ(rb.code, 0) << "B: 1 no boot, 2 no control channel, 3 not registered";
    EXPECT_EQ(s.a_unit, kUnitA);
    EXPECT_EQ(s.b_unit, kUnitB) << "B registered with its own unit id through A's site";
    EXPECT_NE(std::string(s.a_lines[0]), "") << "A's UU_V_REQ names B and A";
    EXPECT_NE(std::string(s.a_lines[1]), "") << "the site pages B";
    EXPECT_NE(std::string(s.a_lines[2]), "") << "B's own answer reached the site";
    EXPECT_NE(std::string(s.a_lines[3]), "") << "the grant carries both ids";
    EXPECT_NE(std::string(s.a_lines[4]), "") << "A's voice carries the unit-to-unit link control with both ids";
    EXPECT_EQ(s.b_alerting, 1u) << "B alerts the page";
    EXPECT_EQ(s.b_call_record, 1u) << "B's PERS got the call record (0x1C13)";
    EXPECT_EQ(s.b_active, 1u);
    EXPECT_EQ(s.a_active, 1u);
    EXPECT_TRUE(near(s.a_rx_hz, kTrafficHz)) << "A tuned to " << s.a_rx_hz;
    EXPECT_TRUE(near(s.b_rx_hz, kTrafficHz)) << "B tuned to " << s.b_rx_hz;
    EXPECT_EQ(s.b_audible, 1u) << "A's voice opens B's gate";
    EXPECT_NE(std::string(s.b_lines[0]), "") << "B sent its proceed answer";
    EXPECT_NE(std::string(s.b_lines[1]), "") << "A's voice, repeated by the site, reached B's air";
    EXPECT_EQ(s.a_back, 1u) << "A's release returns A to its control channel";
    EXPECT_EQ(s.b_back, 1u) << "and B";
    EXPECT_EQ(s.b_state_after, static_cast<u32>(UCALL_IDLE)) << "B's call machine after the call";
}

// The called side's release: B ends the call after A's talk, and both return to the control
// channel.
TEST_F(TwoRadioBoot, ATrunkedUnitToUnitCallEndedByTheCalledRadioReturnsBothToTheControlChannel) {
    ASSERT_NO_FATAL_FAILURE(boards("trunk_sites.air", "trunk_sites_remote.air", trunked_images(kUnitA),
                                   trunked_images(kUnitB)));
    shared()->b_releases = 1;
    sim::Boot ra{};
    sim::Boot rb{};
    boot_both(trunked_a, trunked_b, ra, rb);
    const Shared &s = *shared();
    ASSERT_EQ(ra.ended, sim::Ended::RETURNED) << ra.code;
    ASSERT_EQ(rb.ended, sim::Ended::RETURNED) << rb.code;
    EXPECT_EQ(ra.code, 0);
    EXPECT_EQ(rb.code, 0);
    EXPECT_EQ(s.a_active, 1u);
    EXPECT_EQ(s.b_active, 1u);
    EXPECT_EQ(s.b_audible, 1u);
    EXPECT_NE(std::string(s.release), "") << "B's cancel-service request reached the site";
    EXPECT_NE(std::string(s.release).find("unit=" + std::to_string(kUnitB)), std::string::npos) << s.release;
    EXPECT_EQ(s.b_back, 1u) << "B's release returns B to its control channel";
    EXPECT_EQ(s.a_back, 1u) << "and A";
    EXPECT_EQ(s.b_state_after, static_cast<u32>(UCALL_IDLE));
}

TEST_F(TwoRadioBoot, ATextPostedToOneRadiosApplicationInterfaceIsStoredAndListedByTheOther) {
    // The text's data request is for the channel A is on: call control takes the channel down
    // and loads it again, and the request starts (the maker message handed to the link) only once
    // the channel's conventional mode is up again.
    ASSERT_NO_FATAL_FAILURE(
        boards("default.air", "default.air", text_images(1001), text_images(1002)));
    sim::Boot ra{};
    sim::Boot rb{};
    boot_both(text_a, text_b, ra, rb);
    const Shared &s = *shared();
    ASSERT_EQ(ra.ended, sim::Ended::RETURNED) << ra.code;
    ASSERT_EQ(rb.ended, sim::Ended::RETURNED) << rb.code;
    EXPECT_EQ(ra.code, 0);
    EXPECT_EQ(rb.code, 0);
    EXPECT_EQ(s.a_post_code, 0x41u) << "2.01 Created";
    EXPECT_EQ(s.a_final_state, 2u) << "A's request ends delivered: " << s.a_send_record;
    EXPECT_EQ(s.b_panel_kind, 1u) << "0x1D5C reached B's panel";
    EXPECT_STREQ(s.b_panel_text, kText);
    EXPECT_EQ(s.b_panel_source, 1001u);
    EXPECT_STREQ(s.b_received_ids, "0801") << "B lists the text as id 1";
    EXPECT_NE(std::string(s.b_received_record).find(hex(reinterpret_cast<const u8 *>(kText),
                                                        static_cast<u32>(std::strlen(kText)))),
              std::string::npos)
        << s.b_received_record;
}
