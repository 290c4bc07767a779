// platform/btkit/btkit.cpp: the Bluetooth host-stack kit's stand-in. It implements only the
// surface the firmware calls (btkit.h), on the host's OS services, pool and transport: its heap
// inside the pool, its UART receive thread (blocking in the host's transport read), its start
// thread (the controller configuration hook, the settings load and save, then GAP
// ready) and the HCI command call.
#include "platform/btkit/btkit.h"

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
constexpr u32 kHeapBytes = 256 * 1024;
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

enum ThreadRole : uintptr_t { ROLE_RX = 1, ROLE_START = 2 };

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
    g_app(kGapHandle, 0, BTKIT_EV_GAP_READY, value, nullptr);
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
