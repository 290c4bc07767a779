// A tethered terminal on a data port of a radio booted with the default configuration (PPP data
// clients switched on): the port is assigned to the PPP data service, the terminal dials
// ("AT\r" gives "OK\r", a dial "CONNECT 4800\r"), negotiates LCP and IPCP with the radio (the
// terminal gets field 0x1EC04's address, the radio keeps 0x1EC03's), pings the radio over PPP,
// holds its CTS off without stalling task 10 (the radio's reply waits in the port's queue and
// goes out when the terminal takes bytes again), ends the link with an LCP terminate and dials
// again on the same assignment; once the port is released, the PPP unit's late link report is
// recorded and ignored. With credentials configured, a terminal that does not
// authenticate never gets the link. A terminal that holds CTS off for 10 s does not stall CoAP
// on the host link.
//
// The terminal is the test's own PPP peer: its HDLC framing, FCS-16 and LCP/IPCP negotiation are
// written here from the protocol, sharing nothing with the radio's stack.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "net/dclient.h"
#include "platform/kernel/kernel.h"
#include "platform/net/hostlink_model.h"
#include "ports/port.h"
#include "ports/portmgr.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"
#include "sim/codeplug/codeplug.h"
#include "sim/codeplug/program.h"
#include "sim/supervisor.h"
#include "sockets/ip_hooks.h"
#include "storage/config_db.h"
#include "tests/support/booted.h"
#include "tests/support/evlog_seen.h"

namespace {

using Bytes = std::vector<u8>;

// ---- The terminal's port --------------------------------------------------------------------
struct TermPort {
    PortHandle handle;  // first: the object and its handle share an address
    std::deque<u8> rx;  // bytes the terminal sent, for the radio to read
    std::string tx;     // bytes the radio wrote
    u16 space;          // bytes the radio may write now (0: CTS held off)
    PortNotifyFn rx_cb;
    PortNotifyFn tx_cb;
    u16 tx_level;
    PortConfig config;
};
TermPort g_port;

TermPort *term(PortHandle *h) { return reinterpret_cast<TermPort *>(h); }

void fire_rx(TermPort *p) {
    if (p->rx_cb != nullptr && !p->rx.empty()) {
        PortNotifyFn cb = p->rx_cb;
        p->rx_cb = nullptr;
        cb(p->handle.device_word);
    }
}
void fire_tx(TermPort *p) {
    if (p->tx_cb != nullptr && p->space >= p->tx_level) {
        PortNotifyFn cb = p->tx_cb;
        p->tx_cb = nullptr;
        cb(p->handle.device_word);
    }
}

const PortOps kTermOps = {
    .get_config = [](PortHandle *h, PortConfig *out, u32) { *out = term(h)->config; },
    .set_config = [](PortHandle *h, const PortConfig *c) { term(h)->config = *c; },
    .rx_available = [](PortHandle *h) { return static_cast<u16>(term(h)->rx.size()); },
    .tx_space = [](PortHandle *h) { return term(h)->space; },
    .discard_rx = [](PortHandle *h) { term(h)->rx.clear(); },
    .read =
        [](PortHandle *h, void *buf, u16 len) {
            TermPort *p = term(h);
            u16 n = 0;
            while (n < len && !p->rx.empty()) {
                static_cast<u8 *>(buf)[n++] = p->rx.front();
                p->rx.pop_front();
            }
            return n;
        },
    .write =
        [](PortHandle *h, const void *data, u16 len) {
            TermPort *p = term(h);
            const u16 n = len < p->space ? len : p->space;
            p->tx.append(static_cast<const char *>(data), n);
            p->space = static_cast<u16>(p->space - n);
            return n;
        },
    .cancel_rx_notify = [](PortHandle *h) { term(h)->rx_cb = nullptr; },
    .notify_rx =
        [](PortHandle *h, u16, u16, PortNotifyFn cb) {
            term(h)->rx_cb = cb;
            fire_rx(term(h));
        },
    .notify_tx =
        [](PortHandle *h, u16 level, PortNotifyFn cb) {
            term(h)->tx_cb = cb;
            term(h)->tx_level = level;
            fire_tx(term(h));
        },
};

const PortClientOps kDataOps = {dclient_port_assigned, dclient_port_released, nullptr, nullptr};

// Terminal actions, each run in task 10 where the port's owner runs.
void send_raw(const std::string &bytes) {
    static std::string pending;
    pending = bytes;
    in_task(TASK_SISCM_LOW_LATENCY, [] {
        g_port.rx.insert(g_port.rx.end(), pending.begin(), pending.end());
        fire_rx(&g_port);
    });
}
std::string take_tx() {
    static std::string out;
    in_task(TASK_SISCM_LOW_LATENCY, [] {
        out = g_port.tx;
        g_port.tx.clear();
        g_port.space = g_port.space == 0 ? 0 : u16{4000};
    });
    return out;
}
void set_space(u16 space) {
    static u16 value;
    value = space;
    in_task(TASK_SISCM_LOW_LATENCY, [] {
        g_port.space = value;
        fire_tx(&g_port);
    });
}
u32 state() {
    return in_task(TASK_SISCM_LOW_LATENCY, [] { return dclient_state(g_port.handle.device_word); });
}

// ---- HDLC-like framing (RFC 1662) ------------------------------------------------------------
u16 fcs16(const u8 *data, size_t n) {
    u16 fcs = 0xFFFF;
    for (size_t i = 0; i < n; ++i) {
        fcs ^= data[i];
        for (int b = 0; b < 8; ++b) {
            fcs = (fcs & 1) != 0 ? static_cast<u16>((fcs >> 1) ^ 0x8408) : static_cast<u16>(fcs >> 1);
        }
    }
    return fcs;
}

std::string frame(u16 protocol, const Bytes &info) {
    Bytes body = {0xFF, 0x03, static_cast<u8>(protocol >> 8), static_cast<u8>(protocol)};
    body.insert(body.end(), info.begin(), info.end());
    const u16 fcs = static_cast<u16>(~fcs16(body.data(), body.size()));
    body.push_back(static_cast<u8>(fcs));
    body.push_back(static_cast<u8>(fcs >> 8));
    std::string out = "\x7E";
    for (u8 b : body) {
        if (b < 0x20 || b == 0x7D || b == 0x7E) {
            out += '\x7D';
            out += static_cast<char>(b ^ 0x20);
        } else {
            out += static_cast<char>(b);
        }
    }
    return out + "\x7E";
}

struct Frame {
    u16 protocol;
    Bytes info;
};

// Frames whole in stream (taken from it); a frame with a bad FCS is dropped.
std::vector<Frame> deframe(std::string &stream) {
    std::vector<Frame> out;
    size_t start;
    while ((start = stream.find('\x7E')) != std::string::npos) {
        const size_t end = stream.find('\x7E', start + 1);
        if (end == std::string::npos) {
            stream.erase(0, start);
            break;
        }
        Bytes b;
        bool escape = false;
        for (size_t i = start + 1; i < end; ++i) {
            const u8 c = static_cast<u8>(stream[i]);
            if (c == 0x7D) {
                escape = true;
            } else {
                b.push_back(escape ? static_cast<u8>(c ^ 0x20) : c);
                escape = false;
            }
        }
        stream.erase(0, end);  // the closing flag may open the next frame
        if (b.size() < 4 || fcs16(b.data(), b.size()) != 0xF0B8) {
            continue;
        }
        b.resize(b.size() - 2);
        size_t at = 0;
        if (b.size() >= 2 && b[0] == 0xFF && b[1] == 0x03) {
            at = 2;
        }
        Frame f{};
        if (at < b.size() && (b[at] & 1) != 0) {
            f.protocol = b[at++];
        } else if (at + 1 < b.size()) {
            f.protocol = static_cast<u16>(b[at] << 8 | b[at + 1]);
            at += 2;
        }
        f.info.assign(b.begin() + static_cast<long>(at), b.end());
        out.push_back(f);
    }
    return out;
}

constexpr u16 LCP = 0xC021, IPCP = 0x8021, IPV4 = 0x0021, PAP = 0xC023;

Bytes control(u8 code, u8 id, const Bytes &data) {
    Bytes out = {code, id, 0, static_cast<u8>(4 + data.size())};
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

Bytes address_option(u32 a) {
    return {3, 6, static_cast<u8>(a >> 24), static_cast<u8>(a >> 16), static_cast<u8>(a >> 8),
            static_cast<u8>(a)};
}

u32 address_of(const Bytes &options) {
    for (size_t i = 0; i + 1 < options.size() && options[i + 1] >= 2; i += options[i + 1]) {
        if (options[i] == 3 && options[i + 1] == 6 && i + 6 <= options.size()) {
            return static_cast<u32>(options[i + 2]) << 24 | options[i + 3] << 16 |
                   options[i + 4] << 8 | options[i + 5];
        }
    }
    return 0;
}

// ---- The terminal's negotiation ----------------------------------------------------------------
struct Terminal {
    std::string stream;
    bool lcp_acked = false, lcp_acking = false, ipcp_started = false;
    bool auth_asked = false;
    u32 our_address = 0;    // what the radio gives the terminal
    u32 radio_address = 0;  // what the radio asks for itself
    u8 id = 1;
    std::vector<Frame> ip;  // IPv4 packets from the radio

    void handle(const Frame &f) {
        const u8 code = f.info.size() >= 4 ? f.info[0] : 0;
        const u8 fid = f.info.size() >= 4 ? f.info[1] : 0;
        const Bytes data(f.info.begin() + (f.info.size() >= 4 ? 4 : 0), f.info.end());
        if (f.protocol == LCP) {
            if (code == 1) {  // Configure-Request: everything acked
                for (size_t i = 0; i + 1 < data.size() && data[i + 1] >= 2; i += data[i + 1]) {
                    auth_asked = auth_asked || data[i] == 3;
                }
                send_raw(frame(LCP, control(2, fid, data)));
                lcp_acking = true;
            } else if (code == 2) {
                lcp_acked = true;
            } else if (code == 5) {  // Terminate-Request
                send_raw(frame(LCP, control(6, fid, {})));
            } else if (code == 9) {  // Echo-Request
                Bytes reply = data;
                if (reply.size() >= 4) {
                    std::memset(reply.data(), 0, 4);
                }
                send_raw(frame(LCP, control(10, fid, reply)));
            }
        } else if (f.protocol == IPCP) {
            if (code == 1) {
                radio_address = address_of(data);
                send_raw(frame(IPCP, control(2, fid, data)));
            } else if (code == 3) {  // Configure-Nak: the address the radio gives
                our_address = address_of(data);
                send_raw(frame(IPCP, control(1, ++id, address_option(our_address))));
            }
        } else if (f.protocol == IPV4) {
            ip.push_back(f);
        }
    }

    void pump() {
        stream += take_tx();
        for (const Frame &f : deframe(stream)) {
            handle(f);
        }
        if (lcp_acked && lcp_acking && !ipcp_started && !auth_asked) {
            ipcp_started = true;
            send_raw(frame(IPCP, control(1, ++id, address_option(0))));
        }
    }

    // Starts LCP and runs until the radio reports the link up or ms pass.
    bool negotiate(u32 ms) {
        *this = Terminal{};
        send_raw(frame(LCP, control(1, id, {})));
        for (u32 t = 0; t < ms; t += 10) {
            pump();
            if (state() == DCLIENT_UP) {
                return true;
            }
            kthread_delay(1);
        }
        return false;
    }
};

u16 ip_checksum(const u8 *p, size_t n) {
    u32 sum = 0;
    for (size_t i = 0; i + 1 < n; i += 2) {
        sum += static_cast<u32>(p[i] << 8 | p[i + 1]);
    }
    if ((n & 1) != 0) {
        sum += static_cast<u32>(p[n - 1] << 8);
    }
    while ((sum >> 16) != 0) {
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    return static_cast<u16>(~sum);
}

Bytes echo_request(u32 from, u32 to, u16 sequence, size_t data = 8) {
    Bytes p(28 + data, 0);
    p[0] = 0x45;
    p[2] = static_cast<u8>(p.size() >> 8);
    p[3] = static_cast<u8>(p.size());
    p[8] = 64;
    p[9] = 1;
    for (int i = 0; i < 4; ++i) {
        p[12 + i] = static_cast<u8>(from >> (24 - 8 * i));
        p[16 + i] = static_cast<u8>(to >> (24 - 8 * i));
    }
    const u16 h = ip_checksum(p.data(), 20);
    p[10] = static_cast<u8>(h >> 8);
    p[11] = static_cast<u8>(h);
    p[20] = 8;
    p[26] = static_cast<u8>(sequence >> 8);
    p[27] = static_cast<u8>(sequence);
    for (size_t i = 0; i < data; ++i) {
        p[28 + i] = static_cast<u8>("tether!!"[i % 8]);
    }
    const u16 c = ip_checksum(&p[20], p.size() - 20);
    p[22] = static_cast<u8>(c >> 8);
    p[23] = static_cast<u8>(c);
    return p;
}

bool is_echo_reply(const Frame &f, u16 sequence) {
    return f.info.size() >= 28 && f.info[9] == 1 && f.info[20] == 0 &&
           f.info[26] == static_cast<u8>(sequence >> 8) && f.info[27] == static_cast<u8>(sequence);
}

// ---- CoAP over the host link ------------------------------------------------------------------
// The host link's far side as a CoAP client (the host link at 10.0.0.5/24 in the configuration
// of the CTS test, its far side 10.0.0.1): a GET of an unknown path, answered 4.04, whose
// answers the sink notes with their radio time by message id.
constexpr u32 HOST_RADIO = 0x0A000005, HOST_PEER = 0x0A000001;
constexpr u32 COAP_REQUESTS = 24;
u64 g_coap_answered_at[COAP_REQUESTS];

void coap_sink(const u8 *packet, size_t len, void *) {
    if (len < 32 || (packet[0] >> 4) != 4 || packet[9] != 17) {
        return;
    }
    const u8 *udp = packet + (packet[0] & 0x0F) * 4u;
    const u16 mid = static_cast<u16>(udp[10] << 8 | udp[11]);
    if ((udp[0] << 8 | udp[1]) == 5683 && mid < COAP_REQUESTS && g_coap_answered_at[mid] == 0) {
        g_coap_answered_at[mid] = sys_time_ms();
    }
}

void send_coap_get(u16 mid) {
    const u8 coap[] = {0x40, 0x01, static_cast<u8>(mid >> 8), static_cast<u8>(mid), 0xB4,
                       'n',  'o',  'p',  'e'};
    Bytes p(28 + sizeof coap, 0);
    p[0] = 0x45;
    p[3] = static_cast<u8>(p.size());
    p[8] = 64;
    p[9] = 17;
    for (int i = 0; i < 4; ++i) {
        p[12 + i] = static_cast<u8>(HOST_PEER >> (24 - 8 * i));
        p[16 + i] = static_cast<u8>(HOST_RADIO >> (24 - 8 * i));
    }
    const u16 h = ip_checksum(p.data(), 20);
    p[10] = static_cast<u8>(h >> 8);
    p[11] = static_cast<u8>(h);
    p[20] = 40000 >> 8;
    p[21] = 40000 & 0xFF;
    p[22] = 5683 >> 8;
    p[23] = 5683 & 0xFF;
    p[25] = static_cast<u8>(8 + sizeof coap);
    std::memcpy(&p[28], coap, sizeof coap);  // UDP checksum 0: none
    hostlink_model_post(p.data(), p.size());
}

// ---- The scenario -----------------------------------------------------------------------------
struct Shared {
    u32 step;
    u32 initialised;
    u32 port;
    u32 armed_state;
    char ok[16];
    char connect[24];
    u32 first_up;
    u32 state_up;
    u32 terminal_address;
    u32 radio_address;
    u32 local;
    u32 peer;
    u32 ping_reply;
    u32 stalled_queue;   // bytes queued while CTS was off
    u32 stalled_written; // bytes the radio wrote meanwhile
    u32 task10_answered;
    u32 reply_after_cts;
    u32 state_after_kill;
    u32 second_up;
    u32 released_state;
    u32 auth_asked;
    u32 late_report;       // the link report after the release was recorded
    u32 state_after_late;
    // The CTS test.
    u32 coap_before;      // the CoAP request before CTS went off was answered
    u32 coap_answered;    // requests answered while CTS was off (one every 500 ms for 10 s)
    u32 coap_slowest_ms;  // the slowest of them
    u32 held_queue;       // bytes the PPP unit holds for the terminal at the end of the 10 s
    u32 held_written;     // bytes the radio wrote to the terminal meanwhile
    u32 held_state;       // the profile's state at the end of the 10 s
    u32 replies_after;    // echo replies the terminal got once it took bytes again
};
Shared *shared() { return shared_page<Shared>(); }
Shared *const g_at_start = shared();
bool g_with_credentials;
bool g_hold_cts;
bool g_echo_off;  // field 0x1EC08 is 0

// The terminal holds CTS off for 10 s after pinging the radio with more than the PPP unit's
// queue holds; meanwhile the host link's CoAP client asks every 500 ms.
void hold_cts(Terminal &t) {
    Shared &s = *shared();
    s.terminal_address = t.our_address;
    hostlink_model_set_host(coap_sink, nullptr);
    send_coap_get(0);
    s.coap_before = wait_for([] { return g_coap_answered_at[0] != 0; }, 1000) ? 1 : 0;
    t.pump();
    set_space(0);
    const u32 written_before =
        in_task(TASK_SISCM_LOW_LATENCY, [] { return static_cast<u32>(g_port.tx.size()); });
    for (u16 sequence = 10; sequence < 14; ++sequence) {
        send_raw(frame(IPV4, echo_request(t.our_address, t.radio_address, sequence, 1000)));
    }
    for (u16 mid = 1; mid <= 20; ++mid) {
        const u64 sent = sys_time_ms();
        send_coap_get(mid);
        if (wait_for([mid] { return g_coap_answered_at[mid] != 0; }, 500)) {
            ++s.coap_answered;
            const u32 took = static_cast<u32>(g_coap_answered_at[mid] - sent);
            s.coap_slowest_ms = took > s.coap_slowest_ms ? took : s.coap_slowest_ms;
        }
        while (sys_time_ms() < sent + 500) {
            kthread_delay(1);
        }
    }
    s.held_queue = in_task(TASK_SISCM_LOW_LATENCY,
                           [] { return dclient_tx_queued(g_port.handle.device_word); });
    s.held_written =
        in_task(TASK_SISCM_LOW_LATENCY, [] { return static_cast<u32>(g_port.tx.size()); }) -
        written_before;
    s.held_state = state();
    t.ip.clear();
    set_space(4000);
    wait_for([&] {
        t.pump();
        return !t.ip.empty();
    }, 2000);
    for (const Frame &f : t.ip) {
        s.replies_after += f.info.size() >= 28 && f.info[9] == 1 && f.info[20] == 0 ? 1 : 0;
    }
}

bool wait_text(std::string *seen, const std::string &want, u32 ms) {
    return wait_for(
        [&] {
            *seen += take_tx();
            return seen->find(want) != std::string::npos;
        },
        ms);
}

int scenario() {
    Shared &s = *shared();
    wait_for([] { return db_is_open(1); }, 5000);
    s.initialised = wait_for(
        [] { return in_task(TASK_SISCM_LOW_LATENCY, [] { return dclient_initialised() ? 1u : 0u; }) != 0; },
        20'000);
    s.step = 1;
    // A free software port becomes the terminal's port, assigned to the PPP data service.
    s.port = in_task(TASK_SISCM_LOW_LATENCY, [] {
        for (u32 port = PORTMGR_PORT_PIPE_FIRST; port <= PORTMGR_PORT_PIPE_LAST; ++port) {
            if (portmgr_port_service(port) == PORTMGR_SERVICE_NONE) {
                port_handle_init(&g_port.handle, port, &kTermOps);
                g_port.space = 4000;
                g_port.config = PORT_CONFIG_DEFAULT;
                portmgr_set_handle_for_tests(port, &g_port.handle);
                portmgr_assign(port, DCLIENT_SERVICE, &kDataOps);
                return port;
            }
        }
        return PORTMGR_NO_PORT;
    });
    if (s.port == PORTMGR_NO_PORT) {
        return 0;
    }
    wait_for([] { return state() == DCLIENT_OPENING; }, 1000);
    s.armed_state = state();
    std::string seen;
    send_raw("AT\r");
    wait_text(&seen, "OK\r", 1000);
    std::strncpy(s.ok, seen.c_str(), sizeof s.ok - 1);
    seen.clear();
    send_raw("ATDT123\r");
    wait_text(&seen, "\r", 1000);
    std::strncpy(s.connect, seen.c_str(), sizeof s.connect - 1);
    s.step = 2;

    Terminal t;
    s.first_up = t.negotiate(5000) ? 1 : 0;
    s.auth_asked = t.auth_asked ? 1 : 0;
    if (g_with_credentials) {
        s.step = 9;
        return 0;
    }
    if (g_hold_cts) {
        hold_cts(t);
        s.step = 8;
        return 0;
    }
    s.state_up = state();
    s.terminal_address = t.our_address;
    s.radio_address = t.radio_address;
    in_task(TASK_SISCM_LOW_LATENCY, [] {
        dclient_link_addresses(g_port.handle.device_word, &shared()->local, &shared()->peer);
    });
    s.step = 3;

    // A ping over PPP (the echo flag of field 0x1EC08 is on). The radio services' start applies
    // the field; a fresh radio's start-up calibration can put that after the link is up.
    if (g_echo_off) {
        wait_for([] { return net_ping_reply() == 0; }, 5000);
    }
    const Bytes ping = echo_request(t.our_address, t.radio_address, 1);
    send_raw(frame(IPV4, ping));
    wait_for([&] {
        t.pump();
        for (const Frame &f : t.ip) {
            if (is_echo_reply(f, 1)) {
                return true;
            }
        }
        return false;
    }, 2000);
    for (const Frame &f : t.ip) {
        s.ping_reply = s.ping_reply != 0 || is_echo_reply(f, 1) ? 1 : 0;
    }
    t.ip.clear();
    s.step = 4;
    if (g_echo_off) {
        s.step = 10;
        return 0;
    }

    // The terminal holds CTS off: the reply waits in the port's queue, task 10 goes on.
    set_space(0);
    send_raw(frame(IPV4, echo_request(t.our_address, t.radio_address, 2)));
    kthread_delay(100);  // a second of radio time with nothing written
    s.stalled_queue = in_task(TASK_SISCM_LOW_LATENCY,
                              [] { return dclient_tx_queued(g_port.handle.device_word); });
    s.stalled_written = static_cast<u32>(
        in_task(TASK_SISCM_LOW_LATENCY, [] { return static_cast<u32>(g_port.tx.size()); }));
    s.task10_answered = in_task(TASK_SISCM_LOW_LATENCY, [] { return 1u; });
    set_space(4000);
    s.reply_after_cts = wait_for([&] {
        t.pump();
        for (const Frame &f : t.ip) {
            if (is_echo_reply(f, 2)) {
                return true;
            }
        }
        return false;
    }, 2000) ? 1 : 0;
    s.step = 5;

    // The terminal ends the link: the profile listens again on the same assignment.
    send_raw(frame(LCP, control(5, 0x42, {})));
    // The radio acknowledges, waits out its terminate timer, and reports the link down.
    wait_for([] { return state() != DCLIENT_UP; }, 10'000);
    wait_for([] { return state() == DCLIENT_OPENING; }, 1000);
    s.state_after_kill = state();
    s.second_up = t.negotiate(5000) ? 1 : 0;
    s.step = 6;

    evlog_test_clear();
    in_task(TASK_SISCM_LOW_LATENCY, [] { portmgr_release(g_port.handle.device_word); });
    s.released_state = state();
    // The PPP unit's close ends after the release: its late link report is recorded and ignored.
    s.late_report = wait_for([] { return evlog_test_seen(DCLIENT_EVLOG_DOWN_STATE); }, 10'000) ? 1 : 0;
    s.state_after_late = state();
    s.step = 7;
    return 0;
}

std::string configuration(bool enabled, bool credentials, bool apart = false,
                          bool echo_off = false) {
    std::string text = codeplug::default_text();
    const std::string record = "record 236";
    const size_t at = text.find(record);
    const size_t enable = text.find("    2 = 0\n", at);
    if (enabled) {
        text.replace(enable, 10, "    2 = 1\n");
    }
    if (credentials) {
        // Generated for this test; a terminal that does not log in never gets the link.
        const size_t end = text.find("    11 = 0\n", at);
        text.insert(end + 11, "    12 = \"t" + std::to_string(getpid()) + "\"\n    13 = \"p" +
                                  std::to_string(getpid() * 7 + 3) + "\"\n");
    }
    if (echo_off) {
        text.replace(text.find("    8 = 1\n", at), 10, "    8 = 0\n");
    }
    if (apart) {
        // The host link and the PPP link both take fields 0x1EC03 and 0x1EC04: the radio's
        // 10.0.0.5 is its address on both (the host link's network 10.0.0.0/24), the terminal's
        // 192.168.0.2 the PPP link's peer, so the host link's far side (10.0.0.1) is reached
        // through the host link alone.
        for (const auto &[was, now] : {std::pair<std::string, std::string>{"    3 = 10, 77, 0, 2\n", "    3 = 10, 0, 0, 5\n"},
                                       {"    4 = 10, 77, 0, 1\n", "    4 = 192, 168, 0, 2\n"}}) {
            text.replace(text.find(was, at), was.size(), now);
        }
        // The host link's far side is reached through the host link alone: the conventional
        // network's packet data is off, so the packet-data activation brings no bearer up as the
        // default route (a bearer link takes every destination).
        const std::string was = "    42 = 1\n";
        text.replace(text.find(was, text.find("instance 1                    # conventional P25\n")),
                     was.size(), "    42 = 0\n");
    }
    return text;
}

sim::Boot boot(bool credentials, bool hold = false, bool echo_off = false) {
    std::memset(shared(), 0, sizeof(Shared));
    g_with_credentials = credentials;
    g_hold_cts = hold;
    g_echo_off = echo_off;
    sim::BoardOptions o;
    sim::Board board{o};
    EXPECT_EQ(codeplug::program(board, codeplug::images_of(configuration(true, credentials, hold, echo_off)))
                  .ended,
              sim::Ended::RETURNED);
    return board.boot(scenario);
}

}  // namespace

TEST(DclientBoot, ATerminalDialsNegotiatesPingsAndDialsAgainWithoutANewAssignment) {
    const sim::Boot r = boot(false);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const Shared &s = *shared();
    EXPECT_EQ(s.initialised, 1u);
    ASSERT_NE(s.port, PORTMGR_NO_PORT);
    EXPECT_EQ(s.armed_state, DCLIENT_OPENING);
    EXPECT_STREQ(s.ok, "OK\r");
    EXPECT_STREQ(s.connect, "CONNECT 4800\r");
    ASSERT_EQ(s.first_up, 1u);
    EXPECT_EQ(s.auth_asked, 0u) << "no credentials configured: no authentication";
    EXPECT_EQ(s.state_up, DCLIENT_UP);
    EXPECT_EQ(s.terminal_address, 0x0A4D0001u);  // 10.77.0.1, field 0x1EC04
    EXPECT_EQ(s.radio_address, 0x0A4D0002u);     // 10.77.0.2, field 0x1EC03
    EXPECT_EQ(s.local, 0x0A4D0002u);
    EXPECT_EQ(s.peer, 0x0A4D0001u);
    EXPECT_EQ(s.ping_reply, 1u);
    EXPECT_GT(s.stalled_queue, 0u) << "the reply waits while CTS is off";
    EXPECT_EQ(s.stalled_written, 0u);
    EXPECT_EQ(s.task10_answered, 1u) << "task 10 never blocks on the port";
    EXPECT_EQ(s.reply_after_cts, 1u);
    EXPECT_EQ(s.state_after_kill, DCLIENT_OPENING);
    EXPECT_EQ(s.second_up, 1u);
    EXPECT_EQ(s.released_state, DCLIENT_NO_PORT_STATE);
    EXPECT_EQ(s.late_report, 1u);
    EXPECT_EQ(s.state_after_late, DCLIENT_NO_PORT_STATE);
    EXPECT_EQ(s.step, 7u);
}

TEST(DclientBoot, WithCredentialsConfiguredATerminalThatDoesNotAuthenticateIsRefused) {
    const sim::Boot r = boot(true);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const Shared &s = *shared();
    EXPECT_EQ(s.step, 9u);
    EXPECT_EQ(s.auth_asked, 1u) << "the radio asks the terminal to authenticate";
    EXPECT_EQ(s.first_up, 0u);
}

// With field 0x1EC08 at 0 the radio answers no ping, over PPP as anywhere.
TEST(DclientBoot, WithTheEchoFieldOffAPingOverPppIsNotAnswered) {
    const sim::Boot r = boot(false, false, true);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const Shared &s = *shared();
    ASSERT_EQ(s.step, 10u);
    EXPECT_EQ(s.first_up, 1u);
    EXPECT_EQ(s.ping_reply, 0u);
}

// A terminal that holds CTS off for 10 s with the radio's answers to its pings waiting (more than
// the PPP unit's queue holds: the rest is dropped) stalls only its own link: CoAP over the host
// link is answered every time meanwhile, and once the terminal takes bytes again the queued
// answer reaches it.
TEST(DclientBoot, ATerminalHoldingCtsOffFor10sDoesNotStallCoapOnTheHostLink) {
    const sim::Boot r = boot(false, true);
    ASSERT_EQ(r.ended, sim::Ended::RETURNED) << boot_end_name(r.ended) << " " << r.code;
    const Shared &s = *shared();
    ASSERT_EQ(s.step, 8u);
    EXPECT_EQ(s.terminal_address, 0xC0A80002u);  // 192.168.0.2
    EXPECT_EQ(s.coap_before, 1u);
    EXPECT_EQ(s.coap_answered, 20u);
    EXPECT_LE(s.coap_slowest_ms, 100u);
    EXPECT_GT(s.held_queue, 0u) << "the answers wait for the terminal";
    EXPECT_EQ(s.held_written, 0u);
    EXPECT_EQ(s.held_state, DCLIENT_UP);
    EXPECT_GE(s.replies_after, 1u);
}
