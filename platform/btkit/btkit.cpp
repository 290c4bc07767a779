// platform/btkit/btkit.cpp: the Bluetooth host-stack kit's stand-in. It implements only the
// surface the firmware calls (btkit.h), on the host's OS services, pool and transport: its heap
// inside the pool, its UART receive thread (blocking in the host's transport read), its start
// thread (the controller configuration hook, the settings load and save, then GAP
// ready) and the HCI command call.
#include "platform/btkit/btkit.h"
#include "platform/btkit/btkit_peers.h"
#include "platform/kernel/kernel.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const BtKitOsOps *g_os;
const BtKitPoolOps *g_pool;
const BtKitTransportOps *g_tr;
const char *const *g_defaults;
BtKitSaveFn g_save;
BtKitLoadFn g_load;
BtKitChipConfigFn g_chip_config;
BtKitEventFn g_app;
BtKitExceptionFn g_exception;

constexpr u32 kGapHandle = 1;
// The heap holds the kit's thread stacks, which the host reserves at KSTACK_HOST_FACTOR times
// their board size: it grows with a sanitizer build's larger factor as the pool does.
constexpr u32 kHeapBytes = static_cast<u32>(256u * 1024u * (KSTACK_HOST_FACTOR / 16u));
constexpr u32 kThreadStack = 4096;

// The heap: first fit over blocks carved from one pool block; freed blocks go to a list.
struct HeapBlock {
    u32 size;       // bytes after the header
    HeapBlock *next;  // while free
};
u8 *g_heap_base;
u32 g_heap_fill;
HeapBlock *g_free;

bool g_running;
void *g_cmd_sem;       // posted by the receive thread when the awaited Command Complete came
u16 g_cmd_opcode;      // the command awaited, 0 for none
u32 g_cmd_status;
void *g_rx_thread;
void *g_start_thread;
bool g_stop_rx;
BtKitParameters g_params;

[[noreturn]] void kit_fail(const char *why) {
    std::fprintf(stderr, "btkit: %s\n", why);
    std::fflush(stderr);
    std::abort();
}

enum ThreadRole : uintptr_t { ROLE_RX = 1, ROLE_START = 2, ROLE_EVENTS = 3 };

// ---------------------------------------------------------------------------------------------
// Events: a queue delivered by the kit's event thread at their due time.
struct KitEvent {
    bool used;
    u32 due_ms;
    u32 handle;
    u32 sub;
    u32 event;
    u32 value;
    u32 length;
    u8 data[64];
};
constexpr u32 kEvents = 96;
KitEvent g_events[kEvents];
void *g_ev_sem;
void *g_ev_thread;

void post_event(u32 delay_ms, u32 handle, u32 sub, u32 event, u32 value, const void *data,
                u32 length) {
    for (KitEvent &e : g_events) {
        if (!e.used) {
            e.used = true;
            e.due_ms = g_os->time_ms() + delay_ms;
            e.handle = handle;
            e.sub = sub;
            e.event = event;
            e.value = value;
            e.length = length;
            if (length != 0) {
                std::memcpy(e.data, data, length);
            }
            g_os->sem_release(g_ev_sem);
            return;
        }
    }
    // A full queue drops the event, as a kit out of buffers would.
}

// Profile handles and their callbacks.
struct KitHandle {
    bool used;
    u32 kind;
    BtKitEventFn callback;
    u16 connection;       // the peer's connection handle, 0 for none
    bool connected;
    u8 *rx_buffer;        // a receive waiting for bytes
    u32 rx_room;
};
enum : u32 { KIND_HSP = 1, KIND_SDP = 2, KIND_SPP = 3 };
constexpr u32 kHandles = 16;
KitHandle g_handles[kHandles];

void deliver(const KitEvent &e) {
    if (e.handle == kGapHandle && e.sub == 0) {
        g_app(e.handle, e.sub, e.event, e.value, e.length != 0 ? e.data : nullptr);
        return;
    }
    if (e.sub < kHandles && g_handles[e.sub].used && g_handles[e.sub].callback != nullptr) {
        g_handles[e.sub].callback(e.handle, e.sub, e.event, e.value,
                                  e.length != 0 ? e.data : nullptr);
    }
}

void events_main(void) {
    while (!g_stop_rx) {
        const u32 now = g_os->time_ms();
        KitEvent *next = nullptr;
        for (KitEvent &e : g_events) {
            if (e.used && (next == nullptr || static_cast<s32>(e.due_ms - next->due_ms) < 0)) {
                next = &e;
            }
        }
        if (next == nullptr) {
            (void)g_os->sem_acquire_timed(g_ev_sem, 1000);
            continue;
        }
        if (static_cast<s32>(next->due_ms - now) > 0) {
            (void)g_os->sem_acquire_timed(g_ev_sem, next->due_ms - now + 9);
            continue;
        }
        KitEvent e = *next;
        next->used = false;
        deliver(e);
    }
}

// ---------------------------------------------------------------------------------------------
// Peers.
struct PeerState {
    BtKitPeer peer;
    bool used;
    bool paired;
    bool linked;
    bool audio_open;
    bool handsfree_up;
    bool unreachable;
    char last_pin[17];
    u8 to_radio[512];
    u32 to_radio_count;
    u8 from_radio[512];
    u32 from_radio_count;
};
constexpr u32 kPeers = 8;
PeerState g_peers[kPeers];
u32 g_flood;
u64 g_flood_base = 0x00C0FFEE0000ULL;
bool g_discoverable;
bool g_connectable;
u16 g_pending_pin_handle;

// The server channels of a peer's two serial ports.
constexpr u8 kSerialPortChannel = 3;
constexpr u8 kServicePortChannel = 5;

u16 handle_of(u32 i) { return static_cast<u16>(0x40 + i); }
PeerState *peer_by_handle(u16 h) {
    return h >= 0x40 && h < 0x40 + kPeers && g_peers[h - 0x40].used ? &g_peers[h - 0x40] : nullptr;
}
PeerState *peer_by_address(u64 a) {
    for (PeerState &p : g_peers) {
        if (p.used && p.peer.address == a) {
            return &p;
        }
    }
    return nullptr;
}

BtKitDeviceEvent device_event(const char *name, u64 address, u16 handle) {
    BtKitDeviceEvent d{};
    std::snprintf(d.name, sizeof d.name, "%s", name);
    for (u32 i = 0; i < 6; ++i) {
        d.address[i] = static_cast<u8>(address >> (8 * i));
    }
    d.handle = handle;
    return d;
}

void post_gap(u32 delay, u32 event, u32 value, const BtKitDeviceEvent *d) {
    post_event(delay, kGapHandle, 0, event, value, d, d != nullptr ? sizeof *d : 0);
}

// The kit's settings text: the defaults' keys and one link-key line per pairing.
void save_settings(void) {
    if (g_save == nullptr) {
        return;
    }
    static char text[BTKIT_SETTINGS_MAX];
    u32 n = 0;
    n += static_cast<u32>(std::snprintf(text + n, sizeof text - n, "Device Name = %s\n",
                                        g_params.name));
    for (u32 i = 0; i < kPeers; ++i) {
        const PeerState &p = g_peers[i];
        if (p.used && p.paired && n < sizeof text) {
            n += static_cast<u32>(std::snprintf(
                text + n, sizeof text - n, "LinkKey %012llX = %08X%08X%08X%08X\n",
                static_cast<unsigned long long>(p.peer.address), 0x5A5A0000u + i,
                static_cast<u32>(p.peer.address), 0xC3C3C3C3u, 0x0F0F0000u + i));
        }
    }
    if (n > sizeof text) {
        n = sizeof text;
    }
    (void)g_save(text, n);
}

u16 read_exact(u8 *buffer, u16 length) {
    u16 got = 0;
    while (got < length && !g_stop_rx) {
        got = static_cast<u16>(got + g_tr->read(buffer + got, static_cast<u16>(length - got)));
    }
    return got;
}

void rx_main(void) {
    u8 head[3];
    u8 body[256];
    while (!g_stop_rx) {
        if (g_tr->read(head, 1) != 1) {
            continue;  // time-out: look at the stop flag again
        }
        if (head[0] != 0x04) {
            continue;  // data packets carry nothing this stand-in serves yet
        }
        if (read_exact(head + 1, 2) != 2 || read_exact(body, head[2]) != head[2]) {
            continue;
        }
        if (head[1] == 0x0E && head[2] >= 4) {
            const u16 op = static_cast<u16>(body[1] | (body[2] << 8));
            if (op == g_cmd_opcode && g_cmd_opcode != 0) {
                g_cmd_status = body[3];
                g_cmd_opcode = 0;
                g_os->sem_release(g_cmd_sem);
            }
        }
    }
}

void start_main(void) {
    // The controller answers HCI already (its bring-up reset it): the host configures it.
    u32 value = 0;
    if (g_chip_config != nullptr && g_chip_config() == 0) {
        value = 2;
    }
    if (value == 0) {
        // The settings: what the host kept, else the defaults, saved back as the kit's text.
        static char text[BTKIT_SETTINGS_MAX];
        u32 length = g_load != nullptr ? g_load(text) : 0;
        if (length == 0 && g_defaults != nullptr) {
            for (u32 i = 0; g_defaults[i] != nullptr && std::strcmp(g_defaults[i], "ConfigEnd") != 0;
                 ++i) {
                const u32 n = static_cast<u32>(std::strlen(g_defaults[i]));
                if (length + n + 1 > sizeof text) {
                    break;
                }
                std::memcpy(text + length, g_defaults[i], n);
                length += n;
                text[length++] = '\n';
            }
        }
        if (g_save != nullptr && length != 0) {
            (void)g_save(text, length);
        }
    }
    post_event(0, kGapHandle, 0, BTKIT_EV_GAP_READY, value, nullptr, 0);
}

}  // namespace

void btkit_install_os(const BtKitOsOps *ops) { g_os = ops; }
void btkit_install_pool(const BtKitPoolOps *ops) { g_pool = ops; }
void btkit_install_transport(const BtKitTransportOps *ops) { g_tr = ops; }
void btkit_set_defaults(const char *const *table) { g_defaults = table; }
void btkit_install_settings(BtKitSaveFn save, BtKitLoadFn load) {
    g_save = save;
    g_load = load;
}
void btkit_install_chip_config(BtKitChipConfigFn fn) { g_chip_config = fn; }

void *btkit_alloc(u32 size) {
    if (g_heap_base == nullptr && g_pool != nullptr) {
        g_pool->init();
        g_heap_base = static_cast<u8 *>(g_pool->alloc(kHeapBytes));
    }
    const u32 rounded = (size + 15u) & ~15u;
    for (HeapBlock **p = &g_free; *p != nullptr; p = &(*p)->next) {
        if ((*p)->size >= rounded) {
            HeapBlock *b = *p;
            *p = b->next;
            return reinterpret_cast<u8 *>(b) + 16;
        }
    }
    if (g_heap_base == nullptr || g_heap_fill + 16 + rounded > kHeapBytes) {
        kit_fail("heap exhausted");
    }
    auto *b = reinterpret_cast<HeapBlock *>(g_heap_base + g_heap_fill);
    b->size = rounded;
    b->next = nullptr;
    g_heap_fill += 16 + rounded;
    return reinterpret_cast<u8 *>(b) + 16;
}

void btkit_free(void *p) {
    if (p == nullptr) {
        return;
    }
    auto *b = reinterpret_cast<HeapBlock *>(static_cast<u8 *>(p) - 16);
    b->next = g_free;
    g_free = b;
}

void btkit_thread_entry(void *arg) {
    switch (reinterpret_cast<uintptr_t>(arg)) {
    case ROLE_RX: rx_main(); break;
    case ROLE_START: start_main(); break;
    case ROLE_EVENTS: events_main(); break;
    default: kit_fail("unknown thread");
    }
    g_os->thread_exit();
}

u32 btkit_init(const BtKitParameters *parameters, bool emulation, BtKitEventFn app,
               BtKitExceptionFn exception, u32 *gap_handle_out, bool trace) {
    (void)emulation;
    (void)trace;
    if (g_os == nullptr || g_pool == nullptr || g_tr == nullptr || app == nullptr) {
        return 0;
    }
    g_params = *parameters;
    g_app = app;
    g_exception = exception;
    g_pool->init();
    g_heap_base = static_cast<u8 *>(g_pool->alloc(kHeapBytes));
    g_heap_fill = 0;
    g_free = nullptr;
    g_cmd_sem = g_os->sem_create(0);
    g_cmd_opcode = 0;
    g_stop_rx = false;
    g_running = true;
    *gap_handle_out = kGapHandle;
    g_rx_thread = g_os->thread_create(reinterpret_cast<void *>(uintptr_t{ROLE_RX}),
                                      "UartReceiveThread", kThreadStack);
    g_ev_sem = g_os->sem_create(0);
    std::memset(g_events, 0, sizeof g_events);
    std::memset(g_handles, 0, sizeof g_handles);
    g_ev_thread = g_os->thread_create(reinterpret_cast<void *>(uintptr_t{ROLE_EVENTS}),
                                      "KitEventThread", kThreadStack);
    g_start_thread = g_os->thread_create(reinterpret_cast<void *>(uintptr_t{ROLE_START}),
                                         "KitStartThread", kThreadStack);
    return 1;
}

bool btkit_running(void) { return g_running; }

u32 btkit_hci_command(u32 handle, u8 ogf, u16 ocf, const u8 *parameters, u8 length,
                      u32 timeout_ms) {
    (void)handle;
    u8 packet[4 + 255];
    const u16 op = static_cast<u16>((ogf << 10) | (ocf & 0x3FF));
    packet[0] = 0x01;
    packet[1] = static_cast<u8>(op & 0xFF);
    packet[2] = static_cast<u8>(op >> 8);
    packet[3] = length;
    if (length != 0) {
        std::memcpy(packet + 4, parameters, length);
    }
    g_cmd_opcode = op;
    if (g_tr->write(packet, static_cast<u16>(4 + length)) != 4 + length) {
        g_cmd_opcode = 0;
        return BTKIT_HCI_TIMEOUT;
    }
    if (g_os->sem_acquire_timed(g_cmd_sem, timeout_ms) != 0) {
        g_cmd_opcode = 0;
        return BTKIT_HCI_TIMEOUT;
    }
    return g_cmd_status;
}

// ---------------------------------------------------------------------------------------------
// GAP calls.

namespace {
u32 answer(u32 sync) { return sync != 0 ? 0 : 1; }
}  // namespace

u32 btkit_gap_discoverable(u32, u8 on, u32 sync) {
    g_discoverable = on != 0;
    return answer(sync);
}

u32 btkit_gap_connectable(u32, u8 on, u32 sync) {
    g_connectable = on != 0;
    return answer(sync);
}

u32 btkit_gap_inquiry(u32, const u8 *, u32 sync) {
    u32 delay = 200;
    for (u32 i = 0; i < kPeers; ++i) {
        if (g_peers[i].used) {
            const BtKitDeviceEvent d = device_event(g_peers[i].peer.name, g_peers[i].peer.address,
                                                    handle_of(i));
            post_gap(delay, BTKIT_EV_DEVICE_FOUND, 0, &d);
            delay += 100;
        }
    }
    for (u32 k = 0; k < g_flood; ++k) {
        char name[24];
        std::snprintf(name, sizeof name, "Flood %u", k);
        const BtKitDeviceEvent d = device_event(name, g_flood_base + k,
                                                static_cast<u16>(0x100 + (k & 0xEFF)));
        post_gap(delay, BTKIT_EV_DEVICE_FOUND, 0, &d);
        delay += 1;
    }
    g_flood = 0;
    return answer(sync);
}

u32 btkit_gap_handsfree_connect(u32, u16 connection, u32 *status, u32 sync) {
    PeerState *p = peer_by_handle(connection);
    u32 value = 4;
    if (p != nullptr && p->unreachable) {
        value = 7;
    } else if (p != nullptr && p->peer.hfp && p->peer.handsfree_link) {
        p->handsfree_up = true;
        p->linked = true;
        value = 0;
    }
    *status = value;
    return answer(sync);
}

u32 btkit_gap_handsfree_disconnect(u32, u16 connection, u32 sync) {
    if (PeerState *p = peer_by_handle(connection)) {
        p->handsfree_up = false;
    }
    return answer(sync);
}

u32 btkit_gap_inquiry_cancel(u32, u32 sync) {
    for (KitEvent &e : g_events) {
        if (e.used && e.event == BTKIT_EV_DEVICE_FOUND) {
            e.used = false;
        }
    }
    return answer(sync);
}

u32 btkit_gap_accept(u32, u16 connection, u32 sync) {
    PeerState *p = peer_by_handle(connection);
    if (p != nullptr) {
        p->linked = true;
    }
    post_gap(50, BTKIT_EV_ACCEPT_DONE, p != nullptr ? 0 : 7, nullptr);
    return answer(sync);
}

u32 btkit_gap_reject(u32, u16, u8, u32 sync) {
    post_gap(20, BTKIT_EV_REJECT_DONE, 0, nullptr);
    return answer(sync);
}

u32 btkit_gap_bond(u32, u16 connection, u8, u32 sync) {
    PeerState *p = peer_by_handle(connection);
    if (p == nullptr) {
        post_gap(100, BTKIT_EV_PAIR_DONE, 20, nullptr);
    } else if (p->peer.pair_fail != 0) {
        post_gap(300, BTKIT_EV_PAIR_DONE, p->peer.pair_fail, nullptr);
    } else if (p->peer.pin != nullptr) {
        g_pending_pin_handle = connection;
        const BtKitDeviceEvent d = device_event(p->peer.name, p->peer.address, connection);
        post_gap(100, BTKIT_EV_PIN_REQUEST, 0, &d);
    } else {
        p->paired = true;
        save_settings();
        post_gap(300, BTKIT_EV_PAIR_DONE, 0, nullptr);
    }
    return answer(sync);
}

u32 btkit_gap_pin_reply(u32, u16 connection, const char *pin, u8 length, u32 sync) {
    PeerState *p = peer_by_handle(connection);
    if (length > 16) {
        return 2;  // the kit takes at most 16 characters
    }
    if (p == nullptr || connection != g_pending_pin_handle) {
        return answer(sync);
    }
    std::memcpy(p->last_pin, pin, length);
    p->last_pin[length] = '\0';
    const bool ok = p->peer.pin != nullptr && std::strlen(p->peer.pin) == length &&
                    std::memcmp(p->peer.pin, pin, length) == 0;
    if (ok) {
        p->paired = true;
        save_settings();
    }
    g_pending_pin_handle = 0;
    post_gap(200, BTKIT_EV_PAIR_DONE, ok ? 0 : 5, nullptr);
    return answer(sync);
}

u32 btkit_gap_unpair(u32, u16 connection, u32 sync) {
    PeerState *p = peer_by_handle(connection);
    if (p != nullptr) {
        p->paired = false;
        save_settings();
    }
    post_gap(50, BTKIT_EV_UNPAIR_DONE, 0, nullptr);
    return answer(sync);
}

u32 btkit_gap_paired_list(u32, u8 *records, u32 *count, u32 sync) {
    u32 n = 0;
    for (u32 i = 0; i < kPeers; ++i) {
        const PeerState &p = g_peers[i];
        if (!p.used || !p.paired) {
            continue;
        }
        if (records != nullptr) {
            if (n >= *count) {
                break;
            }
            u8 *r = records + n * BTKIT_DEVICE_RECORD_BYTES;
            std::memset(r, 0, BTKIT_DEVICE_RECORD_BYTES);
            std::snprintf(reinterpret_cast<char *>(r), BTKIT_NAME_MAX, "%s", p.peer.name);
            for (u32 b = 0; b < 6; ++b) {
                r[BTKIT_RECORD_ADDRESS + b] = static_cast<u8>(p.peer.address >> (8 * b));
            }
            const u16 h = handle_of(i);
            std::memcpy(r + BTKIT_RECORD_HANDLE, &h, sizeof h);
        }
        ++n;
    }
    *count = n;
    return sync != 0 ? 0 : 1;
}

u32 btkit_gap_shutdown(u32, u32 sync) {
    post_gap(20, BTKIT_EV_SHUTDOWN_DONE, 0, nullptr);
    return answer(sync);
}

u32 btkit_close(u32 handle, u32 sync) {
    if (handle == kGapHandle) {
        g_stop_rx = true;
        g_running = false;
    } else if (handle < kHandles) {
        g_handles[handle].used = false;
    }
    return sync != 0 ? 0 : 1;
}

// ---------------------------------------------------------------------------------------------
// Peers' script.

void btkit_peers_reset(void) {
    std::memset(static_cast<void *>(g_peers), 0, sizeof g_peers);
    g_flood = 0;
}

void btkit_peer_add(const BtKitPeer &peer) {
    for (PeerState &p : g_peers) {
        if (!p.used) {
            p = PeerState{};
            p.peer = peer;
            p.used = true;
            p.paired = peer.paired;
            return;
        }
    }
    kit_fail("too many peers");
}

void btkit_peer_connect_request(u64 address) {
    for (u32 i = 0; i < kPeers; ++i) {
        if (g_peers[i].used && g_peers[i].peer.address == address) {
            const BtKitDeviceEvent d = device_event(g_peers[i].peer.name, address, handle_of(i));
            post_gap(0, BTKIT_EV_CONNECT_REQUEST, 0, &d);
        }
    }
}

void btkit_peer_link_loss(u64 address) {
    for (u32 i = 0; i < kPeers; ++i) {
        if (g_peers[i].used && g_peers[i].peer.address == address) {
            g_peers[i].linked = false;
            g_peers[i].handsfree_up = false;
            const BtKitDeviceEvent d = device_event(g_peers[i].peer.name, address, handle_of(i));
            post_gap(0, BTKIT_EV_LINK_DOWN, 0, &d);
            for (u32 h = 0; h < kHandles; ++h) {
                KitHandle &k = g_handles[h];
                if (!k.used || k.connection != handle_of(i) || !k.connected) {
                    continue;
                }
                k.connected = false;
                if (k.kind == KIND_HSP) {
                    g_peers[i].audio_open = false;
                    post_event(0, kGapHandle, h, BTKIT_EV_HSP_LINK_LOST, 0, &d, sizeof d);
                } else if (k.kind == KIND_SPP) {
                    const u16 c = handle_of(i);
                    post_event(0, kGapHandle, h, BTKIT_EV_SPP_REMOTE_DISCONNECT, 0, &c, sizeof c);
                }
            }
        }
    }
}

void btkit_peer_inquiry_flood(u32 count) { g_flood = count; }

const char *btkit_peer_last_pin(u64 address) {
    PeerState *p = peer_by_address(address);
    return p != nullptr ? p->last_pin : "";
}

u32 btkit_paired_count(void) {
    u32 n = 0;
    for (const PeerState &p : g_peers) {
        n += p.used && p.paired ? 1 : 0;
    }
    return n;
}

// ---------------------------------------------------------------------------------------------
// Profile handles.

namespace {

u32 create_handle(u32 kind, BtKitEventFn cb, u32 *sub_out) {
    for (u32 h = 2; h < kHandles; ++h) {
        if (!g_handles[h].used) {
            g_handles[h] = KitHandle{};
            g_handles[h].used = true;
            g_handles[h].kind = kind;
            g_handles[h].callback = cb;
            *sub_out = h;
            return 0;
        }
    }
    return 3;  // no handle left: an error answer
}

KitHandle *handle_at(u32 sub, u32 kind) {
    return sub < kHandles && g_handles[sub].used && g_handles[sub].kind == kind ? &g_handles[sub]
                                                                                 : nullptr;
}

void post_sub(u32 delay, u32 sub, u32 event, u32 value, const void *data, u32 length) {
    post_event(delay, kGapHandle, sub, event, value, data, length);
}

// Hands waiting bytes of the peer to a waiting receive.
void feed_receive(u32 sub) {
    KitHandle &k = g_handles[sub];
    PeerState *p = peer_by_handle(k.connection);
    if (k.rx_buffer == nullptr || p == nullptr || p->to_radio_count == 0) {
        return;
    }
    const u32 n = p->to_radio_count < k.rx_room ? p->to_radio_count : k.rx_room;
    std::memcpy(k.rx_buffer, p->to_radio, n);
    std::memmove(p->to_radio, p->to_radio + n, p->to_radio_count - n);
    p->to_radio_count -= n;
    k.rx_buffer = nullptr;
    post_sub(5, sub, BTKIT_EV_SPP_RECEIVED, 0, &n, sizeof n);
}

}  // namespace

u32 btkit_hsp_create(u32, BtKitEventFn callback, u32 *sub_out, u32 sync) {
    (void)sync;
    return create_handle(KIND_HSP, callback, sub_out);
}

u32 btkit_hsp_connect(u32, u32 sub, u16 connection, u32 sync) {
    KitHandle *k = handle_at(sub, KIND_HSP);
    PeerState *p = peer_by_handle(connection);
    if (k == nullptr) {
        return 2;
    }
    k->connection = connection;
    const bool ok = p != nullptr && p->peer.hsp && !p->unreachable;
    k->connected = ok;
    if (ok) {
        p->linked = true;
    }
    post_sub(150, sub, BTKIT_EV_HSP_CONNECTED, ok ? 0 : 7, nullptr, 0);
    return answer(sync);
}

u32 btkit_hsp_disconnect(u32, u32 sub, u32 sync) {
    KitHandle *k = handle_at(sub, KIND_HSP);
    if (k == nullptr) {
        return 2;
    }
    if (PeerState *p = peer_by_handle(k->connection)) {
        p->audio_open = false;
    }
    k->connected = false;
    post_sub(50, sub, BTKIT_EV_HSP_DISCONNECTED, 0, nullptr, 0);
    return answer(sync);
}

u32 btkit_hsp_audio_connect(u32, u32 sub, const BtKitAudioParameters *, u32 sync) {
    KitHandle *k = handle_at(sub, KIND_HSP);
    if (k == nullptr) {
        return 2;
    }
    PeerState *p = peer_by_handle(k->connection);
    const bool ok = k->connected && p != nullptr;
    if (ok) {
        p->audio_open = true;
    }
    post_sub(60, sub, BTKIT_EV_HSP_AUDIO_OPEN, ok ? 0 : 21, nullptr, 0);
    return answer(sync);
}

u32 btkit_hsp_audio_disconnect(u32, u32 sub, u32 sync) {
    KitHandle *k = handle_at(sub, KIND_HSP);
    if (k == nullptr) {
        return 2;
    }
    if (PeerState *p = peer_by_handle(k->connection)) {
        p->audio_open = false;
    }
    post_sub(40, sub, BTKIT_EV_HSP_AUDIO_CLOSED, 0, nullptr, 0);
    return answer(sync);
}

u32 btkit_sdp_create(u32, BtKitEventFn callback, u32 *sub_out, u32 sync) {
    (void)sync;
    return create_handle(KIND_SDP, callback, sub_out);
}

u32 btkit_sdp_discover(u32, u32 sub, u16 connection, u8 *results, u32 room, const void *,
                       u32, u32 sync) {
    KitHandle *k = handle_at(sub, KIND_SDP);
    if (k == nullptr) {
        return 2;
    }
    PeerState *p = peer_by_handle(connection);
    if (p == nullptr) {
        post_sub(200, sub, BTKIT_EV_SDP_DONE, 27, nullptr, 0);
        return answer(sync);
    }
    u32 n = 0;
    const bool offers[3] = {p->peer.hsp, p->peer.hfp, p->peer.spp || p->peer.service_port};
    const u32 kinds[3] = {BTKIT_SERVICE_HSP, BTKIT_SERVICE_HFP, BTKIT_SERVICE_SPP};
    for (u32 i = 0; i < 3; ++i) {
        if (offers[i] && n < room) {
            u8 *r = results + n * BTKIT_SERVICE_RECORD_BYTES;
            std::memset(r, 0, BTKIT_SERVICE_RECORD_BYTES);
            std::memcpy(r, &kinds[i], sizeof kinds[i]);
            ++n;
        }
    }
    post_sub(300, sub, BTKIT_EV_SDP_DONE, 0, &n, sizeof n);
    return answer(sync);
}

u32 btkit_spp_create(u32, const char *, BtKitEventFn callback, u32 *sub_out, u32 sync) {
    (void)sync;
    return create_handle(KIND_SPP, callback, sub_out);
}

u32 btkit_spp_discover_ports(u32, u32 sub, u16 connection, BtKitPortRecord *ports, u32 room,
                             const u8 *filter, u32 sync) {
    KitHandle *k = handle_at(sub, KIND_SPP);
    if (k == nullptr) {
        return 2;
    }
    PeerState *p = peer_by_handle(connection);
    if (p == nullptr) {
        post_sub(200, sub, BTKIT_EV_SPP_PORTS, 7, nullptr, 0);
        return answer(sync);
    }
    // The serial port profile's own service class: 00001101-0000-1000-8000-00805F9B34FB.
    static const u8 kSerialPortUuid[BTKIT_UUID_BYTES] = {0x00, 0x00, 0x11, 0x01, 0x00, 0x00,
                                                         0x10, 0x00, 0x80, 0x00, 0x00, 0x80,
                                                         0x5F, 0x9B, 0x34, 0xFB};
    struct Offer {
        bool offered;
        u8 channel;
        const char *name;
        const u8 *uuid;
    };
    const Offer offers[2] = {{p->peer.spp, kSerialPortChannel, p->peer.spp_name, kSerialPortUuid},
                             {p->peer.service_port, kServicePortChannel, p->peer.service_port_name,
                              p->peer.service_uuid}};
    u32 n = 0;
    for (const Offer &o : offers) {
        if (!o.offered || n >= room ||
            (filter != nullptr && std::memcmp(filter, o.uuid, BTKIT_UUID_BYTES) != 0)) {
            continue;
        }
        ports[n].channel = o.channel;
        std::snprintf(ports[n].name, sizeof ports[n].name, "%.*s",
                      static_cast<int>(sizeof ports[n].name - 1), o.name);
        ++n;
    }
    post_sub(200, sub, BTKIT_EV_SPP_PORTS, 0, &n, sizeof n);
    return answer(sync);
}

u32 btkit_spp_connect(u32, u32 sub, u16 connection, u32 channel, u32 sync) {
    KitHandle *k = handle_at(sub, KIND_SPP);
    if (k == nullptr) {
        return 2;
    }
    PeerState *p = peer_by_handle(connection);
    // A connection to a channel the peer does not offer fails like an unreachable peer.
    const bool offered = p != nullptr && ((channel == kSerialPortChannel && p->peer.spp) ||
                                          (channel == kServicePortChannel && p->peer.service_port));
    const bool ok = offered && !p->unreachable;
    k->connection = connection;
    k->connected = ok;
    if (ok) {
        p->linked = true;
    }
    post_sub(150, sub, BTKIT_EV_SPP_CONNECTED, ok ? 0 : 7, nullptr, 0);
    return answer(sync);
}

u32 btkit_spp_disconnect(u32, u32 sub, u32 sync) {
    KitHandle *k = handle_at(sub, KIND_SPP);
    if (k == nullptr) {
        return 2;
    }
    k->connected = false;
    k->rx_buffer = nullptr;
    post_sub(50, sub, BTKIT_EV_SPP_DISCONNECTED, 0, nullptr, 0);
    return answer(sync);
}

u32 btkit_spp_send(u32, u32 sub, const u8 *data, u32 length, u32 sync) {
    KitHandle *k = handle_at(sub, KIND_SPP);
    if (k == nullptr) {
        return 2;
    }
    PeerState *p = peer_by_handle(k->connection);
    u32 value = 7;
    if (p != nullptr && k->connected) {
        const u32 room = sizeof p->from_radio - p->from_radio_count;
        const u32 n = length < room ? length : room;
        std::memcpy(p->from_radio + p->from_radio_count, data, n);
        p->from_radio_count += n;
        value = 0;
    }
    post_sub(10, sub, BTKIT_EV_SPP_SENT, value, nullptr, 0);
    return answer(sync);
}

u32 btkit_spp_receive(u32, u32 sub, u8 *buffer, u32 length, u32 sync) {
    KitHandle *k = handle_at(sub, KIND_SPP);
    if (k == nullptr) {
        return 2;
    }
    k->rx_buffer = buffer;
    k->rx_room = length;
    feed_receive(sub);
    return answer(sync);
}

void btkit_peer_send(u64 address, const u8 *data, u32 length) {
    PeerState *p = peer_by_address(address);
    if (p == nullptr) {
        return;
    }
    const u32 room = sizeof p->to_radio - p->to_radio_count;
    const u32 n = length < room ? length : room;
    std::memcpy(p->to_radio + p->to_radio_count, data, n);
    p->to_radio_count += n;
    for (u32 h = 0; h < kHandles; ++h) {
        if (g_handles[h].used && g_handles[h].kind == KIND_SPP &&
            peer_by_handle(g_handles[h].connection) == p) {
            feed_receive(h);
        }
    }
}

u32 btkit_peer_take_sent(u64 address, u8 *buffer, u32 room) {
    PeerState *p = peer_by_address(address);
    if (p == nullptr) {
        return 0;
    }
    const u32 n = p->from_radio_count < room ? p->from_radio_count : room;
    std::memcpy(buffer, p->from_radio, n);
    std::memmove(p->from_radio, p->from_radio + n, p->from_radio_count - n);
    p->from_radio_count -= n;
    return n;
}

void btkit_peer_set_reachable(u64 address, bool reachable) {
    if (PeerState *p = peer_by_address(address)) {
        p->unreachable = !reachable;
    }
}

bool btkit_peer_audio_open(u64 address) {
    PeerState *p = peer_by_address(address);
    return p != nullptr && p->audio_open;
}

bool btkit_peer_handsfree_up(u64 address) {
    PeerState *p = peer_by_address(address);
    return p != nullptr && p->handsfree_up;
}
