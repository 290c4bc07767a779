// bluetooth/btcmd.cpp
#include "bluetooth/btcmd.h"

#include <cstdio>
#include <cstring>

#include "bluetooth/asi_core.h"
#include "bluetooth/asi_gap.h"
#include "bluetooth/asi_hsp.h"
#include "bluetooth/asi_spp.h"
#include "bluetooth/bt_chip.h"
#include "bluetooth/bt_start.h"
#include "bluetooth/btlist.h"
#include "bluetooth/btpin.h"
#include "console/console.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "platform/byteorder.h"
#include "runtime/identity.h"
#include "runtime/message.h"
#include "runtime/task.h"

namespace {

enum : s32 {
    CODE_AVAILABLE = 0, CODE_START = 1, CODE_STOP = 2, CODE_DISCOVERABLE = 3, CODE_SCAN = 4,
    CODE_STOP_SCAN = 5, CODE_PAIR = 6, CODE_UNPAIR = 7, CODE_UNPAIR_ALL = 8, CODE_CONNECT = 9,
    CODE_DISCONNECT = 10, CODE_LIST = 11, CODE_NOTIFY = 12, CODE_PINCODE = 13, CODE_BDADDR = 14,
    CODE_SPPTX = 15, CODE_SPPRX = 16, CODE_DISCOVER = 17, CODE_CONNECT_BLE = 21,
    CODE_REPORT_AT = 22,
};

struct Keyword {
    const char *word;
    s32 code;
};
const Keyword kKeywords[] = {
    {"start", CODE_START},         {"available", CODE_AVAILABLE},
    {"discoverable", CODE_DISCOVERABLE}, {"scan", CODE_SCAN},
    {"stop_scan", CODE_STOP_SCAN}, {"list", CODE_LIST},
    {"pair", CODE_PAIR},           {"discover", CODE_DISCOVER},
    {"connect", CODE_CONNECT},     {"report_at", CODE_REPORT_AT},
    {"connect_ble", CODE_CONNECT_BLE}, {"disconnect", CODE_DISCONNECT},
    {"unpair", CODE_UNPAIR},       {"unpair_all", CODE_UNPAIR_ALL},
    {"notify", CODE_NOTIFY},       {"pincode", CODE_PINCODE},
    {"bdaddr", CODE_BDADDR},       {"spptx", CODE_SPPTX},
    {"spprx", CODE_SPPRX},         {"stop", CODE_STOP},
};

const char *const kHelp[] = {
    "BT commands:",
    "start",
    "    start the bluetooth stack",
    "available",
    "    report whether bluetooth is available",
    "discoverable",
    "    make this device discoverable for 120 seconds",
    "scan",
    "    scan for devices",
    "stop_scan",
    "    stop a scan",
    "list visible|paired",
    "    list the visible or the paired devices",
    "pair <scanned_device_index>",
    "    pair with a scanned device",
    "discover <scanned_device_index>",
    "    discover the profiles of a scanned device",
    "connect <paired_device_index> <profile (opt) 1 - HSP, 2 - SPP, 3 - HFP, 4 - BLE. default 1>",
    "    connect a paired device",
    "report_at",
    "    report the hands-free commands received",
    "connect_ble <scanned_device_index>",
    "    connect a low-energy device",
    "disconnect <paired_device_index> <profile (opt) 1 - HSP, 2 - SPP, 3 - HFP, 4 - BLE. default 1>",
    "    disconnect a paired device",
    "unpair <paired_device_index>",
    "    remove a pairing",
    "unpair_all",
    "    remove every pairing",
    "notify <register=1/unregister=0>",
    "    register for notifications",
    "pincode <pincode_string>",
    "    set the pincode",
    "bdaddr",
    "    report the local device address",
    "spptx <paired_device_index> <data>",
    "    send data on a serial port",
    "spprx <register=1/unregister=0> <paired_device_index>",
    "    receive data on a serial port",
    "stop",
    "    stop the bluetooth stack",
};

struct State {
    u8 activated;
    AsiRequest start, reg, pairs, shutdown, stop, pair, unpair, sdp, ports;
    AsiService scan, disc, hsp, spp, hfp, rx;
    u64 hsp_peer;
    u64 spp_peer;
    u64 pending;  // the device of the running pair, unpair or discovery
    u8 rx_buffer[64];
    u32 found;
    // The REVO path: set while the last command came through it; its reply handler.
    u8 revo;
    BtcmdRevoReplyFn revo_reply;
    s32 last_code;
};
State g;

BtcmdRevoReplyFn g_revo_handlers[BTCMD_REVO_HANDLERS];

// --- REVO forms: the short hexadecimal answers that replace the texts on the REVO path.

struct RevoForm {
    const char *text;  // the console's text (a prefix where it goes on)
    u8 result;         // 0 success, 1 failure
    u8 report;
};
// Completions (asynchronous answers).
const RevoForm kRevoLater[] = {
    {"BLUETOOTH ACTIVATED SUCCESSFULLY", 0, 1},
    {"BLUETOOTH DEACTIVATED SUCCESSFULLY", 0, 1},
    {"BLUETOOTH DISCOVERABLE", 0, 2},
    {"BLUETOOTH NOT DISCOVERABLE", 0, 2},
    {"\nBLUETOOTH EVENT: SCANNING COMPLETED", 0, 3},
    {"BLUETOOTH PAIRING COMPLETED SUCCESSFULLY", 0, 1},
    {"BLUETOOTH PAIRING FAILED: Pincode requested", 1, 2},
    {"BLUETOOTH PAIRING FAILED", 1, 1},
    {"BLUETOOTH UNPAIRING COMPLETED SUCCESSFULLY", 0, 1},
    {"BLUETOOTH UNPAIR ALL SUCCESS", 0, 2},
    {"\nBLUETOOTH DISCOVER SERVICE MASK", 0, 1},
    {"SERVICE DISCOVERY FAILED", 1, 1},
    {"BLUETOOTH CONNECTED SUCCESSFULLY", 0, 1},
    {"BLUETOOTH CONNECTION FAILED", 1, 1},
    {"BLUETOOTH NO SERIAL PORTS FOUND", 1, 2},
};
// Immediate replies other than a plain success.
const RevoForm kRevoNow[] = {
    {"BT stack not activated", 1, 0},
    {"Index too large", 0, 1},
    {"BLUETOOTH PAIRING FAILED: BLE device", 1, 3},
    {"BLUETOOTH UNPAIR ALL SUCCESS", 0, 2},
    {"Device does not supported", 1, 2},
    {"This platform does not support ble", 1, 4},
    {"Remote Device not ble", 1, 4},
    {"\nFAILED TO RETRIEVE BLUETOOTH DEVICE ADDRESS", 1, 1},
    {"BLUETOOTH BUSY", 1, 5},
};

const RevoForm *revo_form(const RevoForm *forms, u32 count, const char *text) {
    for (u32 i = 0; i < count; ++i) {
        if (std::strncmp(text, forms[i].text, std::strlen(forms[i].text)) == 0) {
            return &forms[i];
        }
    }
    return nullptr;
}

void revo_form_text(char *out, u32 size, const RevoForm *form, bool immediate) {
    const u32 code = static_cast<u32>(g.last_code) & 0xFF;
    if (form != nullptr) {
        std::snprintf(out, size, "%02x%02x%02x", static_cast<unsigned>(code), form->result,
                      form->report);
    } else if (immediate) {
        std::snprintf(out, size, "%02x00%02x", static_cast<unsigned>(code), 0u);
    } else {
        std::snprintf(out, size, "%02x%02x%02x", static_cast<unsigned>(code), 0u, 1u);
    }
}

// A text for the REVO reply handler (in the PERS task).
void revo_send(const char *text) {
    if (g.revo_reply != nullptr) {
        g.revo_reply(text);
    }
}

// --- Answers.

// text and a line end, cut to the 340 characters of a reply.
void with_line_end(char *line, const char *text) {
    size_t n = std::strlen(text);
    if (n > CMDARG_TEXT_MAX - 1) {
        n = CMDARG_TEXT_MAX - 1;
    }
    std::memcpy(line, text, n);
    line[n] = '\n';
    line[n + 1] = '\0';
}

void answer(const char *text, u8 last) {
    if (g.revo != 0) {
        char form[16];
        revo_form_text(form, sizeof form, revo_form(kRevoLater, static_cast<u32>(sizeof kRevoLater / sizeof kRevoLater[0]), text),
                       false);
        revo_send(form);
        return;
    }
    ConsoleCommandMessage *reply = cmdarg_reply_create(BTCMD_COMMAND_ID);
    reply->body.code = CMDARG_STATUS_DONE;
    reply->last_part = last;
    char line[CMDARG_TEXT_MAX + 1];
    with_line_end(line, text);
    cmdarg_text_set(&reply->body.arg, line);
    con_post_reply(reply);
}

void answer_status(u32 status) {
    if (g.revo != 0) {
        char form[16];
        std::snprintf(form, sizeof form, "%02x%02x%02x",
                      static_cast<unsigned>(static_cast<u32>(g.last_code) & 0xFF),
                      static_cast<unsigned>(status & 0xFF), 1u);
        revo_send(form);
        return;
    }
    ConsoleCommandMessage *reply = cmdarg_reply_create(BTCMD_COMMAND_ID);
    reply->body.code = status;
    reply->last_part = 1;
    con_post_reply(reply);
}

void now(ConsoleCommandMessage *reply, const char *text) {
    if (g.revo != 0) {
        char form[16];
        revo_form_text(form, sizeof form, revo_form(kRevoNow, static_cast<u32>(sizeof kRevoNow / sizeof kRevoNow[0]), text), true);
        cmdarg_text_set(&reply->body.arg, form);
        return;
    }
    char line[CMDARG_TEXT_MAX + 1];
    with_line_end(line, text);
    cmdarg_text_set(&reply->body.arg, line);
}

// The immediate reply says nothing yet: the answer follows.
void later(ConsoleCommandMessage *reply) { reply->last_part = 0; }

// --- Devices.

BtDevice *paired(u32 index) {
    BtDevice *d = nullptr;
    return btlist_exists() && btlist_nth_paired_ptr(index, &d) != 0 ? d : nullptr;
}

BtDevice *visible(u32 index) {
    return btlist_exists() && index < btlist_count() ? btlist_at(index) : nullptr;
}

u32 add_device(u64 address, const char *name, u8 paired_flag) {
    u32 index = 0;
    if (btlist_find_index(address, &index) != 0) {
        btlist_at(index)->link_flag = 1;
        return index;
    }
    if (btlist_is_full() != 0) {
        return BTLIST_MAX;
    }
    btlist_add(address, 0, 0, paired_flag, 1, nullptr, name);
    return btlist_count() - 1;
}

bool number(const char *text, u32 *out) {
    if (text == nullptr || *text == '\0') {
        return false;
    }
    u32 v = 0;
    for (const char *p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9' || v > 100000) {
            return false;
        }
        v = v * 10 + static_cast<u32>(*p - '0');
    }
    *out = v;
    return true;
}

// --- PINs from the configured table.

void pin_request(u64 address, const char *) {
    const BtDevice *d = btlist_exists() ? btlist_find(address) : nullptr;
    char pin[BTPIN_MAX + 1] = {};
    u32 length = 0;
    if (d != nullptr && btpin_lookup(d->name, pin, &length) != BTPIN_NONE) {
        asi_pin_reply(address, pin, length);
    } else {
        asi_pin_refuse(address);
    }
    std::memset(pin, 0, sizeof pin);
}

// --- Start and stop.

void pairs_done(AsiRequest *, u8, const AsiValues *v) {
    const u8 *list = static_cast<const u8 *>(v->list);
    for (u32 i = 0; i < v->u0 && list != nullptr; ++i) {
        u64 a = 0;
        std::memcpy(&a, list + i * ASI_PAIR_ENTRY_BYTES, sizeof a);
        const u32 index = add_device(a, reinterpret_cast<const char *>(list + i * ASI_PAIR_ENTRY_BYTES + 8), 1);
        if (index < BTLIST_MAX) {
            btlist_at(index)->paired = 1;
        }
    }
    if (list != nullptr) {
        mem_free(v->list);
    }
    g.activated = 1;
    asi_watch_pin_requests(pin_request);
    answer("BLUETOOTH ACTIVATED SUCCESSFULLY", 1);
}

void registered(AsiRequest *, u8, const AsiValues *v) {
    if (v->address == 0) {
        answer_status(CMDARG_STATUS_FAILED);
        return;
    }
    asi_request_pair_list(&g.pairs, pairs_done);
}

void started(AsiRequest *, u8, const AsiValues *v) {
    if (v->u0 != 0) {
        // A start fault: the controller did not come up; Bluetooth stays off.
        answer_status(CMDARG_STATUS_FAILED);
        return;
    }
    bt_register_client(&g.reg, registered, "REVO_TEST");
}

void stopped(AsiRequest *, u8, const AsiValues *) {
    g.activated = 0;
    answer("BLUETOOTH DEACTIVATED SUCCESSFULLY", 1);
}

void shut(AsiRequest *, u8, const AsiValues *) {
    asi_watch_pin_requests(nullptr);
    if (btlist_exists()) {
        btlist_destroy();
    }
    bt_stop(&g.stop, stopped);
}

// --- Scan.

void scan_end_text(char *out, u32 size) {
    if (g.found != 0) {
        std::snprintf(out, size, "\nBLUETOOTH EVENT: SCANNING COMPLETED\r\n\nBLUETOOTH SCAN: Number of Devices Found: %u",
                      static_cast<unsigned>(g.found));
    } else {
        std::snprintf(out, size, "\nBLUETOOTH EVENT: SCANNING COMPLETED\r\n\nBLUETOOTH SCAN: No Devices Found.");
    }
}

void scan_found(AsiService *, u8, const AsiServiceValues *v) {
    if (v->name[0] == '\0') {
        return;
    }
    const u32 index = add_device(v->address, v->name, 0);
    ++g.found;
    char addr[BT_ADDR_TEXT_BYTES];
    bt_addr_format(v->address, addr);
    char line[CMDARG_TEXT_MAX + 1];
    if (g.revo != 0) {
        std::snprintf(line, sizeof line, "%02x00%02x,%02x,%s,%s", static_cast<unsigned>(CODE_SCAN),
                      2u, static_cast<unsigned>(index), addr, v->name);
        revo_send(line);
        return;
    }
    std::snprintf(line, sizeof line, "\nBLUETOOTH DEVICE FOUND: %s DEVADDR: %s  DEVICE_ID: %u\r\n",
                  v->name, addr, static_cast<unsigned>(index));
    answer(line, 0);
}

void scan_ended(AsiService *, u32, u32) {
    char text[CMDARG_TEXT_MAX + 1];
    scan_end_text(text, sizeof text);
    answer(text, 1);
}

// --- Pairing.

void pair_done(AsiRequest *, u8, const AsiValues *v) {
    if (v->u0 == 2) {
        if (BtDevice *d = btlist_exists() ? btlist_find(g.pending) : nullptr) {
            d->paired = 1;
        }
        answer("BLUETOOTH PAIRING COMPLETED SUCCESSFULLY", 1);
    } else if (v->u0 == 1) {
        answer("BLUETOOTH PAIRING FAILED: Pincode requested", 1);
    } else {
        answer("BLUETOOTH PAIRING FAILED", 1);
    }
}

void unpair_done(AsiRequest *, u8, const AsiValues *);

void unpair_all_step(void) {
    BtDevice *d = paired(0);
    if (d == nullptr) {
        answer("BLUETOOTH UNPAIR ALL SUCCESS", 1);
        return;
    }
    g.pending = d->address;
    asi_unpair(&g.unpair, [](AsiRequest *, u8, const AsiValues *) {
        if (BtDevice *x = btlist_find(g.pending)) {
            x->paired = 0;
        }
        unpair_all_step();
    }, d->address);
}

void unpair_done(AsiRequest *, u8, const AsiValues *) {
    if (BtDevice *d = btlist_exists() ? btlist_find(g.pending) : nullptr) {
        d->paired = 0;
    }
    answer("BLUETOOTH UNPAIRING COMPLETED SUCCESSFULLY", 1);
}

// --- Discovery.

void discovered(AsiRequest *, u8, const AsiValues *v) {
    if (v->u0 == 0) {
        answer("SERVICE DISCOVERY FAILED", 1);
        return;
    }
    const u8 mask = static_cast<u8>((v->bytes[0] != 0 ? 1 : 0) | (v->bytes[1] != 0 ? 2 : 0) |
                                    (v->bytes[2] != 0 ? 4 : 0));
    if (BtDevice *d = btlist_exists() ? btlist_find(g.pending) : nullptr) {
        d->profiles = mask;
        std::memcpy(d->link_status, v->bytes, BT_LINK_STATUS_BYTES);
        d->link_status[0] = 0;
        d->link_status[1] = 0;
    }
    char text[CMDARG_TEXT_MAX + 1];
    int n = std::snprintf(text, sizeof text, "\nBLUETOOTH DISCOVER SERVICE MASK: 0x%02lX",
                          static_cast<unsigned long>(mask));
    if ((mask & 1) != 0) {
        n += std::snprintf(text + n, sizeof text - static_cast<size_t>(n), "\nHeadset Profile (HSP) available");
    }
    if ((mask & 2) != 0) {
        n += std::snprintf(text + n, sizeof text - static_cast<size_t>(n), "\nHandsfree Profile (HFP) available");
    }
    if ((mask & 4) != 0) {
        n += std::snprintf(text + n, sizeof text - static_cast<size_t>(n), "\nSerial Port Profile (SPP) available");
    }
    if (mask == 0) {
        std::snprintf(text + n, sizeof text - static_cast<size_t>(n), "\nNo supported profiles are available");
    }
    answer(text, 1);
}

// --- Connections.

void mark(u64 address, u8 state) {
    if (BtDevice *d = btlist_exists() ? btlist_find(address) : nullptr) {
        (void)btdev_set_state(d, state);
    }
}

void connected(AsiService *s, u8, const AsiServiceValues *) {
    mark(s == &g.hsp ? g.hsp_peer : g.spp_peer, 1);
    answer("BLUETOOTH CONNECTED SUCCESSFULLY", 1);
}

void connection_failed(AsiService *s, u32, u32) {
    mark(s == &g.hsp ? g.hsp_peer : g.spp_peer, 0);
    answer("BLUETOOTH CONNECTION FAILED", 1);
}

void spp_poll(void);

void spp_received(AsiService *, u8, const AsiServiceValues *v) {
    const u8 *b = g.rx_buffer;
    char text[CMDARG_TEXT_MAX + 1];
    if (g.revo != 0) {
        std::snprintf(text, sizeof text, "%02x0000,%02u,%02x%02x%02x%02x",
                      static_cast<unsigned>(CODE_CONNECT), static_cast<unsigned>(v->u0 % 100),
                      b[0], b[1], b[2], b[3]);
        revo_send(text);
    } else {
        std::snprintf(text, sizeof text, "\nBLUETOOTH RX DATA. LEN:%u \n< %02x %02x %02x %02x ...",
                      static_cast<unsigned>(v->u0), b[0], b[1], b[2], b[3]);
        answer(text, 1);
    }
    spp_poll();
}

void spp_poll(void) {
    if (g.spp.live == 0) {
        return;
    }
    std::memset(g.rx_buffer, 0, sizeof g.rx_buffer);
    asiSpp_poll(&g.spp, &g.rx, spp_received, [](AsiService *, u32, u32) {}, sizeof g.rx_buffer,
                g.rx_buffer);
}

void spp_connected(AsiService *, u8, const AsiServiceValues *) {
    mark(g.spp_peer, 1);
    answer("BLUETOOTH CONNECTED SUCCESSFULLY", 1);
    spp_poll();
}

void ports_found(AsiRequest *, u8, const AsiValues *v) {
    if (v->u0 == 0 || v->list == nullptr) {
        answer("BLUETOOTH NO SERIAL PORTS FOUND", 1);
        return;
    }
    u32 channel = 0;
    std::memcpy(&channel, v->list, sizeof channel);
    mem_free(v->list);
    asiSpp_connect(&g.spp, spp_connected, connection_failed, g.spp_peer, channel);
}

// --- The commands.

void help(ConsoleCommandMessage *reply) {
    if (g.revo != 0) {
        char text[24];
        std::snprintf(text, sizeof text, "%02xFF%02x,%02x",
                      static_cast<unsigned>(static_cast<u32>(g.last_code) & 0xFF), 2u, 798u);
        cmdarg_text_set(&reply->body.arg, text);
        return;
    }
    cmdarg_lines_in(&reply->body, kHelp, sizeof kHelp / sizeof kHelp[0]);
}

void run(s32 code, const char *a1, const char *a2, ConsoleCommandMessage *reply) {
    if (code >= 0 && code <= CODE_REPORT_AT) {
        g.last_code = code;
    }
    const bool needs_stack = code == CODE_AVAILABLE || code == CODE_DISCOVERABLE ||
                             code == CODE_SCAN || code == CODE_PAIR || code == CODE_UNPAIR ||
                             code == CODE_UNPAIR_ALL || code == CODE_CONNECT ||
                             code == CODE_NOTIFY || code == CODE_PINCODE || code == CODE_BDADDR ||
                             code == CODE_DISCOVER || code == CODE_CONNECT_BLE;
    if (needs_stack && g.activated == 0) {
        reply->body.code = CMDARG_STATUS_BAD_PARAMETERS;
        now(reply, "BT stack not activated");
        return;
    }
    // A pair, an unpair (one or all) and a discovery each hold their request and the device
    // they name until their answer: one runs at a time, and another asked meanwhile is refused.
    const bool device_request = code == CODE_PAIR || code == CODE_UNPAIR ||
                                code == CODE_UNPAIR_ALL || code == CODE_DISCOVER;
    if (device_request && (g.pair.state != ASI_IDLE || g.unpair.state != ASI_IDLE ||
                           g.sdp.state != ASI_IDLE)) {
        reply->body.code = CMDARG_STATUS_BAD_PARAMETERS;
        now(reply, "BLUETOOTH BUSY");
        return;
    }
    u32 index = 0;
    switch (code) {
    case CODE_AVAILABLE: {
        char text[64];
        if (a1 == nullptr) {
            std::snprintf(text, sizeof text, "BLUETOOTH AVAILABLE");
        } else {
            std::snprintf(text, sizeof text, "BLUETOOTH AVAILABLE: %s", bt_chip_name());
        }
        now(reply, text);
        return;
    }
    case CODE_START:
        if (g.activated != 0) {
            now(reply, "BLUETOOTH ACTIVATED SUCCESSFULLY");
            return;
        }
        if (!btlist_exists()) {
            btlist_create();
        }
        later(reply);
        bt_start(&g.start, started);
        return;
    case CODE_STOP:
        if (g.activated == 0) {
            now(reply, "BLUETOOTH DEACTIVATED SUCCESSFULLY");
            return;
        }
        asi_service_end(&g.scan);
        asi_service_end(&g.spp);
        asi_service_end(&g.hsp);
        asi_service_end(&g.hfp);
        asi_service_end(&g.disc);
        later(reply);
        asi_shutdown(&g.shutdown, shut);
        return;
    case CODE_DISCOVERABLE:
        later(reply);
        asi_make_discoverable(
            &g.disc, [](AsiService *, u8, const AsiServiceValues *) { answer("BLUETOOTH DISCOVERABLE", 0); },
            [](AsiService *, u32, u32) { answer("BLUETOOTH NOT DISCOVERABLE", 1); },
            BTCMD_DISCOVERABLE_MS);
        return;
    case CODE_SCAN:
        if (g.scan.live != 0) {
            reply->body.code = CMDARG_STATUS_BAD_PARAMETERS;
            return;
        }
        g.found = 0;
        later(reply);
        now(reply, "BLUETOOTH: SCAN STARTED");
        asi_scan(&g.scan, scan_found, scan_ended, BTCMD_SCAN_MS, 0, 0);
        return;
    case CODE_STOP_SCAN: {
        const bool running = g.scan.live != 0;
        asi_service_end(&g.scan);
        char text[CMDARG_TEXT_MAX + 1];
        scan_end_text(text, sizeof text);
        now(reply, running ? text : "\nBLUETOOTH EVENT: SCANNING COMPLETED\r\n");
        return;
    }
    case CODE_LIST: {
        static char lines[BTLIST_MAX][80];
        static const char *ptrs[BTLIST_MAX];
        const bool show_paired = a1 != nullptr && std::strcmp(a1, "visible") != 0;
        u32 n = 0;
        if (btlist_exists()) {
            const u32 count = show_paired ? btlist_count_paired() : btlist_count_available();
            for (u32 i = 0; i < count && n < BTLIST_MAX; ++i) {
                const BtDevice *d = show_paired ? paired(i) : btlist_at(i);
                if (d == nullptr) {
                    break;
                }
                std::snprintf(lines[n], sizeof lines[n], "%d : %s : %s : %s", static_cast<int>(i),
                              d->name, d->paired != 0 ? "paired" : "unpaired",
                              d->state != 0 ? "connected" : "unconnected");
                ptrs[n] = lines[n];
                ++n;
            }
        }
        if (n == 0) {
            now(reply, show_paired ? "BLUETOOTH: No paired devices." : "BLUETOOTH: No visible devices.");
            return;
        }
        cmdarg_lines_in(&reply->body, ptrs, n);
        return;
    }
    case CODE_PAIR:
    case CODE_DISCOVER:
    case CODE_CONNECT_BLE: {
        const BtDevice *d = number(a1, &index) ? visible(index) : nullptr;
        if (d == nullptr) {
            reply->body.code = CMDARG_STATUS_BAD_PARAMETERS;
            now(reply, "Index too large");
            return;
        }
        if (code == CODE_CONNECT_BLE) {
            now(reply, "Device does not supported ble");
            return;
        }
        if (code == CODE_PAIR && btdev_is_le(d) != 0) {
            now(reply, "BLUETOOTH PAIRING FAILED: BLE device");
            return;
        }
        g.pending = d->address;
        later(reply);
        if (code == CODE_PAIR) {
            asi_pair(&g.pair, pair_done, d->address);
        } else {
            char text[64];
            std::snprintf(text, sizeof text, "Discover Device %s", d->name);
            now(reply, text);
            asiSdap_discover(&g.sdp, discovered, d->address);
        }
        return;
    }
    case CODE_CONNECT: {
        u32 profile = 1;
        const BtDevice *d = number(a1, &index) ? paired(index) : nullptr;
        if (d == nullptr || (a2 != nullptr && (!number(a2, &profile) || profile < 1 || profile > 4))) {
            reply->body.code = CMDARG_STATUS_BAD_PARAMETERS;
            return;
        }
        if (profile == 4) {
            now(reply, btdev_is_le(d) != 0 ? "This platform does not support ble"
                                           : "Remote Device not ble");
            return;
        }
        const u8 bit = profile == 1 ? 1 : profile == 2 ? 4 : 2;
        if ((d->profiles & bit) == 0) {
            now(reply, profile == 1 ? "Device does not supported hsp.\nHave you discovered profiles yet?"
                       : profile == 2 ? "Device does not supported spp\nHave you discovered profiles yet?"
                                      : "Device does not supported hfp\nHave you discovered profiles yet?");
            return;
        }
        later(reply);
        if (profile == 1) {
            g.hsp_peer = d->address;
            asiHspAg_connect(&g.hsp, connected, connection_failed, d->address);
        } else if (profile == 2) {
            g.spp_peer = d->address;
            asiSpp_discover_ports(&g.ports, ports_found, 0, d->address);
        } else {
            asi_alt_connect(&g.hfp, connected, connection_failed, d->address);
        }
        return;
    }
    case CODE_DISCONNECT: {
        u32 profile = 1;
        const BtDevice *d = number(a1, &index) ? paired(index) : nullptr;
        if (d == nullptr || (a2 != nullptr && (!number(a2, &profile) || profile < 1 || profile > 4))) {
            reply->body.code = CMDARG_STATUS_BAD_PARAMETERS;
            return;
        }
        asi_service_end(profile == 2 ? &g.spp : profile == 3 ? &g.hfp : &g.hsp);
        mark(d->address, 0);
        now(reply, "BLUETOOTH DEVICE DISCONNECTED");
        return;
    }
    case CODE_UNPAIR: {
        const BtDevice *d = number(a1, &index) ? paired(index) : nullptr;
        if (d == nullptr) {
            reply->body.code = CMDARG_STATUS_BAD_PARAMETERS;
            now(reply, "Index too large");
            return;
        }
        g.pending = d->address;
        later(reply);
        asi_unpair(&g.unpair, unpair_done, d->address);
        return;
    }
    case CODE_UNPAIR_ALL:
        if (paired(0) == nullptr) {
            now(reply, "BLUETOOTH UNPAIR ALL SUCCESS");
            return;
        }
        later(reply);
        unpair_all_step();
        return;
    case CODE_NOTIFY:
    case CODE_PINCODE:
    case CODE_SPPTX:
    case CODE_SPPRX: return;
    case CODE_BDADDR: {
        u8 a[BOARD_BT_ADDRESS_BYTES];
        board_bt_address(a);
        bool set = false;
        for (u8 b : a) {
            set = set || b != 0;
        }
        char text[64];
        if (set && g.revo != 0) {
            std::snprintf(text, sizeof text, "%02x0000,%02X:%02X:%02X:%02X:%02X:%02X",
                          static_cast<unsigned>(CODE_BDADDR), a[0], a[1], a[2], a[3], a[4], a[5]);
            cmdarg_text_set(&reply->body.arg, text);
            return;
        }
        if (set) {
            std::snprintf(text, sizeof text, "\nLOCAL BLUETOOTH DEVICE ADDRESS: %02X:%02X:%02X:%02X:%02X:%02X",
                          a[0], a[1], a[2], a[3], a[4], a[5]);
        } else {
            std::snprintf(text, sizeof text, "\nFAILED TO RETRIEVE BLUETOOTH DEVICE ADDRESS");
        }
        now(reply, text);
        return;
    }
    case CODE_REPORT_AT:
        reply->body.code = CMDARG_STATUS_BAD_PARAMETERS;  // no hands-free connection runs
        return;
    default: help(reply); return;
    }
}

}  // namespace

void btcmd_si_handler(const ConsoleCommandMessage *command, ConsoleCommandMessage *reply) {
    g.revo = 0;
    reply->body.code = CMDARG_STATUS_DONE;
    cmdarg_text_set(&reply->body.arg, "");
    const CmdArg *arg = &command->body.arg;
    const u32 tokens = cmdarg_is_tag(arg, CMDARG_TAG_LINE) != 0 ? cmdarg_token_count(arg) : 0;
    if (tokens == 0) {
        cmdarg_lines_in(&reply->body, kHelp, sizeof kHelp / sizeof kHelp[0]);
        return;
    }
    const char *word = cmdarg_token_get(arg, 0);
    s32 code = -1;
    for (const Keyword &k : kKeywords) {
        if (std::strcmp(word, k.word) == 0) {
            code = k.code;
            break;
        }
    }
    const char *a1 = tokens > 1 ? cmdarg_token_get(arg, 1) : nullptr;
    const char *a2 = tokens > 2 ? cmdarg_token_get(arg, 2) : nullptr;
    if ((a1 != nullptr && std::strlen(a1) > BTCMD_TOKEN_MAX) ||
        (a2 != nullptr && std::strlen(a2) > BTCMD_TOKEN_MAX)) {
        reply->body.code = CMDARG_STATUS_BAD_PARAMETERS;
        return;
    }
    run(code, a1, a2, reply);
}

u32 btcmd_activated(void) { return g.activated; }

u32 btcmd_revo_register(BtcmdRevoReplyFn reply) {
    for (u32 i = 0; i < BTCMD_REVO_HANDLERS; ++i) {
        if (g_revo_handlers[i] == reply) {
            return i + 1;
        }
        if (g_revo_handlers[i] == nullptr) {
            g_revo_handlers[i] = reply;
            return i + 1;
        }
    }
    fatal(BTCMD_REVO_HANDLERS, 0, SYS_HERE());  // the set of handlers is fixed by the build
}

namespace {

// The REVO record in the PERS task.
void revo_run(void *payload) {
    const u8 *r = static_cast<const u8 *>(payload);
    const u32 code = be32_get(r);
    const u8 count = r[4];
    const u32 id = be32_get(r + BTCMD_REVO_REPLY_AT);
    const bool a1_ended = std::memchr(r + BTCMD_REVO_ARG1_AT, 0, BTCMD_TOKEN_MAX + 1) != nullptr;
    const bool a2_ended = std::memchr(r + BTCMD_REVO_ARG2_AT, 0, BTCMD_TOKEN_MAX + 1) != nullptr;
    if (id == 0 || id > BTCMD_REVO_HANDLERS || g_revo_handlers[id - 1] == nullptr || count > 2 ||
        (count >= 1 && !a1_ended) || (count == 2 && !a2_ended)) {
        evlog_record_input(BTCMD_EVLOG_REVO_RECORD, SYS_HERE(), id, static_cast<u32>(count) << 8 |
                           (a1_ended ? 1u : 0u) | (a2_ended ? 2u : 0u));
        return;
    }
    g.revo = 1;
    g.revo_reply = g_revo_handlers[id - 1];
    const char *a1 = count >= 1 ? reinterpret_cast<const char *>(r + BTCMD_REVO_ARG1_AT) : nullptr;
    const char *a2 = count == 2 ? reinterpret_cast<const char *>(r + BTCMD_REVO_ARG2_AT) : nullptr;
    static ConsoleCommandMessage reply;
    cmdarg_reply_init(&reply.body, BTCMD_COMMAND_ID);
    reply.body.code = CMDARG_STATUS_DONE;
    cmdarg_text_set(&reply.body.arg, "");
    run(code <= CODE_REPORT_AT ? static_cast<s32>(code) : -1, a1, a2, &reply);
    const char *text = cmdarg_text_get(&reply.body.arg);
    if (text != nullptr && text[0] != '\0') {
        revo_send(text);
    } else {
        char form[16];
        std::snprintf(form, sizeof form, "%02x%02x%02x", static_cast<unsigned>(code & 0xFF),
                      static_cast<unsigned>(reply.body.code & 0xFF),
                      static_cast<unsigned>(reply.last_part));
        revo_send(form);
    }
}

}  // namespace

void btcmd_revo_post(const u8 record[BTCMD_REVO_RECORD_BYTES]) {
    void *p = msg_alloc_call(TASK_PERS, revo_run, BTCMD_REVO_RECORD_BYTES);
    std::memcpy(p, record, BTCMD_REVO_RECORD_BYTES);
    msg_post(TASK_PERS);
}
