// bluetooth/btapp_link.cpp
#include "bluetooth/btapp_link.h"

#include <cstring>

#include "bluetooth/asi_gap.h"
#include "bluetooth/asi_hsp.h"
#include "bluetooth/asi_spp.h"
#include "bluetooth/btapp_mgr.h"
#include "bluetooth/btapp_ops.h"
#include "bluetooth/btapp_route.h"
#include "bluetooth/btlist.h"
#include "bluetooth/btspp_cmd.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "ports/portmgr.h"
#include "ports/swport.h"
#include "radio_hw/audio_out.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"

namespace {

struct Link {
    u8 hsp_active;
    u8 hfp_active;
    u8 spp_active;
    u8 port_assigned;
    u64 audio_peer;
    u64 spp_peer;
    AsiService hsp, hfp, spp, tx, rx;
    AsiRequest ports;
    const PortClientOps *data_ops;
    Timer *fallback;
    // The pipe's far end: the outbound bytes being sent, the inbound room being filled.
    PortHandle *pipe;
    u8 tx_buffer[600];
    u32 tx_length;
    u8 *rx_destination;
    u32 rx_room;
    u8 rx_busy;
    // The accessory side of an audio device: the hands-free accessory request or the accessory
    // link (a serial port of a headset), both feeding the accessory pipe.
    AsiService alt_acc, acc_link, acc_rx;
    AsiRequest acc_ports;
    u8 acc_link_active;
    u8 acc_reserved;  // a poll fills the pipe's reserved room (producer lock held)
    u8 acc_pipe_live;
    u32 acc_bytes;    // bytes received
    BytePipe acc_pipe;
    u8 acc_storage[BTAPP_ACCESSORY_PIPE_BYTES];
    Timer *tether_wait;
};
Link g;

BtDevice *device(u64 address) { return btlist_exists() ? btlist_find(address) : nullptr; }
bool offers(const BtDevice *d, u32 i) { return d != nullptr && d->link_status[i] != 0; }

// The accessory command matcher, by the device's address.
u32 high(u64 address) { return static_cast<u32>(address >> 32); }
u32 low(u64 address) { return static_cast<u32>(address & 0xFFFFFFFFu); }
void matcher_start(u64 address) { btspp_cmd_load(high(address), low(address)); }
void matcher_end(u64 address) { btspp_cmd_end(high(address), low(address)); }
void matcher_feed(u64 address, BytePipe *pipe) { btspp_cmd_receive(high(address), low(address), pipe); }

void audio_failed(AsiService *, u32 error, u32 value);
void connect_hsp(u64 address);

void spp_rx_start(void *);

// --- Pipe port 13's far end (the PERS task is its client task).

void pipe_tx(PortHandle *port, u32, u32 count, const u8 *data) {
    if (g.spp_active == 0 || g.spp.live == 0) {
        pipe_consumed(port, count);  // no link: the bytes go nowhere
        return;
    }
    g.tx_length = count < sizeof g.tx_buffer ? count : sizeof g.tx_buffer;
    std::memcpy(g.tx_buffer, data, g.tx_length);
    asiSpp_send(&g.spp, &g.tx,
                [](AsiService *, u8, const AsiServiceValues *v) {
                    if (g.pipe != nullptr) {
                        pipe_consumed(g.pipe, v->u0);
                    }
                },
                [](AsiService *, u32, u32) {
                    if (g.pipe != nullptr) {
                        pipe_consumed(g.pipe, 0);
                    }
                },
                g.tx_length, g.tx_buffer);
}

void pipe_rx(PortHandle *, u32, u32 room, u8 *destination) {
    g.rx_destination = destination;
    g.rx_room = room;
    task_run_when_idle(spp_rx_start, nullptr);
}

void spp_rx_start(void *) {
    if (g.spp_active == 0 || g.spp.live == 0 || g.rx_busy != 0 || g.rx_destination == nullptr) {
        return;
    }
    g.rx_busy = 1;
    asiSpp_poll(&g.spp, &g.rx,
                [](AsiService *, u8, const AsiServiceValues *v) {
                    g.rx_busy = 0;
                    g.rx_destination = nullptr;
                    if (g.pipe != nullptr) {
                        pipe_produced(g.pipe, v->u0);
                    }
                },
                [](AsiService *, u32, u32) {
                    g.rx_busy = 0;
                    if (g.spp_active != 0) {
                        task_run_when_idle(spp_rx_start, nullptr);  // nothing came: ask again
                    }
                },
                g.rx_room, g.rx_destination);
}

void release_port(void) {
    if (g.port_assigned != 0) {
        g.port_assigned = 0;
        portmgr_post_release(BTAPP_TETHER_PORT);
    }
    if (g.pipe != nullptr) {
        pipe_set_client(g.pipe, 0, nullptr, nullptr);
        g.pipe = nullptr;
    }
}

// --- Serial port.

void spp_link_up(AsiService *, u8, const AsiServiceValues *) {
    g.pipe = portmgr_port_handle(BTAPP_TETHER_PORT);
    pipe_set_client(g.pipe, 0, pipe_rx, pipe_tx);
    if (g.data_ops != nullptr) {
        g.port_assigned = 1;
        portmgr_post_assign(BTAPP_TETHER_PORT, BTAPP_DATA_SERVICE, g.data_ops);
    }
    btapp_result(4, g.spp_peer);
}

void spp_link_end(AsiService *, u32, u32) {
    g.spp_active = 0;
    release_port();
    btapp_on_disconnected(g.spp_peer);
}

void ports_found(AsiRequest *, u8, const AsiValues *v) {
    const u8 *list = static_cast<const u8 *>(v->list);
    u32 channel = 0;
    bool found = false;
    for (u32 i = 0; i < v->u0 && list != nullptr; ++i) {
        if (std::strcmp(reinterpret_cast<const char *>(list + i * ASI_PORT_ENTRY_BYTES + 4),
                        "Serial Port") == 0) {
            std::memcpy(&channel, list + i * ASI_PORT_ENTRY_BYTES, sizeof channel);
            found = true;
            break;
        }
    }
    if (list != nullptr) {
        mem_free(v->list);
    }
    if (!found) {
        btapp_result(8, g.spp_peer);
        return;
    }
    g.spp_active = 1;
    asiSpp_connect(&g.spp, spp_link_up, spp_link_end, g.spp_peer, channel);
}

void connect_spp(u64 address) {
    btapp_set_state(7, address);
    g.spp_peer = address;
    asiSpp_discover_ports(&g.ports, ports_found, 0, address);
}

// --- The accessory pipe and link.

void acc_pipe_open(void) {
    if (g.acc_pipe_live == 0) {
        rbuf_pipe_init(&g.acc_pipe, g.acc_storage, 0, sizeof g.acc_storage);
        g.acc_pipe_live = 1;
        g.acc_bytes = 0;
    }
}

void acc_release_room(u32 added) {
    if (g.acc_reserved != 0) {
        g.acc_pipe.write_index += added;
        g.acc_reserved = 0;
        kmutex_unlock(&g.acc_pipe.producer_lock);
    }
}

void acc_pipe_close(void) {
    acc_release_room(0);
    if (g.acc_pipe_live != 0) {
        rbuf_pipe_destroy(&g.acc_pipe);
        g.acc_pipe_live = 0;
    }
}

void acc_poll(void *);

void acc_received(AsiService *, u8, const AsiServiceValues *v) {
    const u32 room = g.acc_pipe.size - g.acc_pipe.write_index;
    const u32 added = v->u0 <= room ? v->u0 : room;
    acc_release_room(added);
    g.acc_bytes += added;
    if (g.acc_pipe_live != 0) {
        matcher_feed(g.audio_peer, &g.acc_pipe);
    }
    task_run_when_idle(acc_poll, nullptr);
}

void acc_poll_failed(AsiService *, u32, u32) {
    acc_release_room(0);
    if (g.acc_link_active != 0) {
        task_run_when_idle(acc_poll, nullptr);  // nothing came: ask again
    }
}

// Polls the accessory link into the pipe's free room.
void acc_poll(void *) {
    if (g.acc_link_active == 0 || g.acc_link.live == 0 || g.acc_pipe_live == 0 ||
        g.acc_reserved != 0) {
        return;
    }
    u32 room = 0;
    u8 *into = rbuf_pipe_reserve(&g.acc_pipe, &room);
    g.acc_reserved = 1;
    asiSpp_poll(&g.acc_link, &g.acc_rx, acc_received, acc_poll_failed, room, into);
}

void acc_link_up(AsiService *, u8, const AsiServiceValues *) {
    task_run_when_idle(acc_poll, nullptr);
    btapp_result(3, g.audio_peer);
}

void acc_link_close(void) {
    if (g.acc_link_active != 0) {
        g.acc_link_active = 0;
        asi_service_end(&g.acc_rx);
        asi_service_end(&g.acc_link);
    }
    asi_service_end(&g.alt_acc);
    acc_pipe_close();
}

void acc_link_end(AsiService *, u32, u32) {
    g.acc_link_active = 0;
    acc_link_close();
}

// The hands-free accessory request's data are in the pipe.
void alt_acc_result(AsiService *, u8, const AsiServiceValues *v) {
    g.acc_bytes += v->u0;
    if (g.acc_pipe_live != 0) {
        matcher_feed(g.audio_peer, &g.acc_pipe);
    }
}

void alt_acc_end(AsiService *, u32, u32) {
    if (g.acc_link_active == 0) {
        acc_pipe_close();
    }
}

void accessory_ports_found(AsiRequest *, u8, const AsiValues *v) {
    const u8 *list = static_cast<const u8 *>(v->list);
    u32 channel = 0;
    const bool any = list != nullptr && v->u0 != 0;
    if (any) {
        std::memcpy(&channel, list, sizeof channel);
    }
    if (list != nullptr) {
        mem_free(v->list);
    }
    if (btapp_state() != 4) {
        return;  // the operation ended meanwhile
    }
    if (!any) {
        const u64 peer = g.audio_peer;
        btapp_disconnect_device(peer);
        btapp_result(8, peer);
        return;
    }
    if (g.hfp_active != 0) {
        asi_service_end(&g.alt_acc);
        acc_pipe_close();
    }
    acc_pipe_open();
    g.acc_link_active = 1;
    asiSpp_connect(&g.acc_link, acc_link_up, acc_link_end, g.audio_peer, channel);
}

void discover_accessory_ports(u64 address) {
    btapp_set_state(4, address);
    g.acc_ports.filter = nullptr;
    asiSpp_discover_ports(&g.acc_ports, accessory_ports_found, 0, address);
}

// The tethering service's discovery on a hands-free device lists only the ports of the
// tethering service; without one the device's own serial ports are looked at 200 ms later.
void tether_wait_step(void) {
    if (btapp_state() != 3) {
        return;
    }
    if (btspp_cmd_matched() != 0) {
        btapp_result(2, btapp_current_address());
    } else if (offers(device(g.audio_peer), 2)) {
        discover_accessory_ports(g.audio_peer);
    } else {
        btapp_result(7, g.audio_peer);
    }
}

void tether_wait_fire(uintptr_t *) {
    msg_post_call(TASK_PERS, [](void *) { tether_wait_step(); });
}

void tether_ports_found(AsiRequest *, u8, const AsiValues *v) {
    const u8 *list = static_cast<const u8 *>(v->list);
    u32 channel = 0;
    bool found = false;
    for (u32 i = 0; i < v->u0 && list != nullptr; ++i) {
        if (std::strcmp(reinterpret_cast<const char *>(list + i * ASI_PORT_ENTRY_BYTES + 4),
                        "Tethered01SPP") == 0) {
            std::memcpy(&channel, list + i * ASI_PORT_ENTRY_BYTES, sizeof channel);
            found = true;
            break;
        }
    }
    const u32 ports = list != nullptr ? v->u0 : 0;
    if (list != nullptr) {
        mem_free(v->list);
    }
    if (btapp_state() != 6) {
        return;
    }
    if (ports == 0) {
        btapp_set_state(3, g.audio_peer);
        if (g.tether_wait == nullptr) {
            g.tether_wait = tmr_create_callback_arg(tether_wait_fire, 0);
        }
        tmr_start(g.tether_wait, BTAPP_TETHER_WAIT_MS);
        return;
    }
    if (found) {
        g.spp_peer = g.audio_peer;
        g.spp_active = 1;
        asiSpp_connect(&g.spp, spp_link_up, spp_link_end, g.spp_peer, channel);
    }
}

// --- Audio.

// Result 1 for the audio peer and the step that follows it: the tethering service of a
// hands-free device, or the accessory link of a headset that offers a serial port.
void audio_link_result(u64 peer) {
    BtDevice *d = device(peer);
    if (d == nullptr) {
        btapp_result(8, peer);
        return;
    }
    matcher_start(peer);
    (void)btdev_set_state(d, 1);  // connected with a headset profile: it has audio
    btapp_known_save();
    btapp_set_headset_route(1);
    if (g.hfp_active != 0) {
        btapp_report(1, 0, 1, d);
        btapp_set_state(6, peer);
        g.acc_ports.filter = BTAPP_TETHER_SERVICE_UUID;
        asiSpp_discover_ports(&g.acc_ports, tether_ports_found, 0, peer);
        return;
    }
    if (g.hsp_active != 0 && offers(d, 2)) {
        btapp_report(1, 0, 1, d);
        discover_accessory_ports(peer);
        return;
    }
    btapp_result(1, peer);
}

void audio_up(AsiService *s, u8, const AsiServiceValues *) {
    if (s == &g.hfp) {
        acc_pipe_open();
        asi_alt_request(&g.hfp, &g.alt_acc, alt_acc_result, alt_acc_end, 0);
    }
    audio_hs_post_link_up(s == &g.hfp ? 0 : 1);
    audio_link_result(g.audio_peer);
}

void fallback_fire(uintptr_t *) {
    msg_post_call(TASK_PERS, [](void *) { connect_hsp(g.audio_peer); });
}

void audio_failed(AsiService *s, u32 error, u32 value) {
    BtDevice *d = device(g.audio_peer);
    if (s == &g.hfp) {
        g.hfp_active = 0;
        if (error == ASI_ERR_NOT_AVAILABLE || (error == ASI_ERR_FAILED && value == 1)) {
            if (offers(d, 0)) {
                if (g.fallback == nullptr) {
                    g.fallback = tmr_create_callback_arg(fallback_fire, 0);
                }
                tmr_start(g.fallback, BTAPP_HSP_FALLBACK_MS);
                return;
            }
        }
        audio_hs_post_link_down();
        btapp_on_disconnected(g.audio_peer);
        return;
    }
    g.hsp_active = 0;
    audio_hs_post_link_down();
    btapp_on_disconnected(g.audio_peer);
}

void connect_hsp(u64 address) {
    btapp_set_state(2, address);
    g.audio_peer = address;
    g.hsp_active = 1;
    asiHspAg_connect(&g.hsp, audio_up, audio_failed, address);
}

}  // namespace

void btapp_set_data_port_ops(const PortClientOps *ops) { g.data_ops = ops; }
u32 btapp_tether_assigned(void) { return g.port_assigned; }
u32 btapp_accessory_link_up(void) { return g.acc_link_active != 0 && g.acc_link.live != 0 ? 1 : 0; }
u32 btapp_accessory_bytes(void) { return g.acc_bytes; }

u32 btapp_connect_device(u64 address) {
    BtDevice *d = device(address);
    if (d == nullptr) {
        evlog_record_input(BTOPS_EVLOG_STALE, SYS_HERE(), static_cast<u32>(address), 0);
        btapp_result(8, address);
        return 0;
    }
    if (offers(d, 1)) {
        u64 other = 0;
        if (g.hsp_active != 0 || g.hfp_active != 0) {
            other = g.audio_peer;
            btapp_disconnect_device(other);
        }
        btapp_set_state(2, address);
        g.audio_peer = address;
        g.hfp_active = 1;
        asi_alt_connect(&g.hfp, audio_up, audio_failed, address);
        return 5;
    }
    if (offers(d, 0)) {
        connect_hsp(address);
        return 5;
    }
    if (offers(d, 2)) {
        if (g.spp_active != 0) {
            btapp_disconnect_device(g.spp_peer);
        }
        connect_spp(address);
        return 5;
    }
    btapp_result(8, address);
    return 0;
}

void btapp_on_disconnected(u64 address) {
    const u32 state = btapp_state();
    if (state == 3 && g.tether_wait != nullptr) {
        (void)tmr_stop(g.tether_wait);
    }
    const bool current_states = state <= 7 || (state >= 11 && state <= 13) || state >= 16;
    if (current_states && address == btapp_current_address()) {
        btapp_result(8, address);
        return;
    }
    BtDevice *d = device(address);
    if (d == nullptr) {
        return;
    }
    const u8 was = btdev_set_state(d, 0);
    if (was != 0) {
        matcher_end(address);
        btapp_known_save();
        btapp_report(7, 0, 0, d);
        btapp_post_list_changed(0, 0);
        if (btapp_auto_reconnect() != 0) {
            btapp_lost_add(address);
        }
    }
}

void btapp_disconnect_device(u64 address) {
    BtDevice *d = device(address);
    bool any = false;
    if (g.spp_active != 0 && g.spp_peer == address) {
        asi_service_end(&g.spp);
        g.spp_active = 0;
        if (g.hsp_active == 0 && g.hfp_active == 0) {
            asi_reject_connection(address);
        }
        release_port();
        any = true;
    }
    if ((g.hsp_active != 0 || g.hfp_active != 0) && g.audio_peer == address) {
        asi_service_end(g.hfp_active != 0 ? &g.hfp : &g.hsp);
        g.hsp_active = 0;
        g.hfp_active = 0;
        asi_reject_connection(address);
        if (d != nullptr) {
            (void)btdev_set_state(d, 0);
        }
        audio_hs_post_link_down();
        acc_link_close();
        matcher_end(address);
        any = true;
    }
    if (d != nullptr && d->state != 0) {
        (void)btdev_set_state(d, 0);
        any = true;
    }
    if (!any) {
        return;  // nothing was connected with it
    }
    btapp_post_request_event(BTAPP_EV_GONE, 0, d != nullptr ? d->name : nullptr);
}
