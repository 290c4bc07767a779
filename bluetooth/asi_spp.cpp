// bluetooth/asi_spp.cpp
#include "bluetooth/asi_spp.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "platform/btkit/btkit.h"
#include "runtime/message.h"
#include "runtime/task.h"

namespace {

// ---------------------------------------------------------------------------------------------
// Handlers' events: copied for task 12.

struct KitCall {
    BtHandler *handler;
    u16 event;
    u32 value;
    u32 count;
};

void give(BtHandler *h, u16 event, u32 value) {
    if (ksem_peek(&h->sem) != 0) {
        evlog_record_input(ASI_EVLOG_NO_REQUEST, SYS_HERE(), event, value);
        return;
    }
    h->operation = nullptr;
    ksem_post(&h->sem);
}

void post_event(MsgCallFn fn, BtHandler *h, u16 event, u32 value, const void *data, bool release) {
    KSchedGuard lock;
    auto *c = static_cast<KitCall *>(msg_alloc_call(TASK_BLUETOOTH_MAIN, fn, sizeof(KitCall)));
    c->handler = h;
    c->event = event;
    c->value = value;
    c->count = 0;
    if (data != nullptr && (event == BTKIT_EV_SDP_DONE || event == BTKIT_EV_SPP_PORTS ||
                            event == BTKIT_EV_SPP_RECEIVED)) {
        std::memcpy(&c->count, data, sizeof c->count);
    }
    msg_post(TASK_BLUETOOTH_MAIN);
    if (release) {
        give(h, event, value);
    }
}

void close_handle(BtHandler *h, const char *operation) {
    asi_sem_take(h, operation);
    asi_kit_answer(h, btkit_close(h->kit_sub, 1), 1);
    bt_handler_remove(h);
}

// ---------------------------------------------------------------------------------------------
// Service discovery.

struct Discovery {
    BtHandler handler;
    u8 results[ASI_SDP_RESULTS * BTKIT_SERVICE_RECORD_BYTES];
    u8 filter[8];
    AsiRequest *request;
    u64 address;
    u8 retried;
};

void sdp_finish(Discovery *d, u32 found, const u8 map[5]) {
    AsiValues v{};
    v.u0 = found;
    std::memcpy(v.bytes, map, 5);
    asi_complete(d->request, 1, &v);
    close_handle(&d->handler, "asiSdap_Close");
    mem_free(d);
}

bool sdp_call(Discovery *d, const void *filter) {
    const u16 h = asi_conn_handle(d->address);
    if (h == 0) {
        return false;
    }
    asi_sem_take(&d->handler, "asiSdap_CallbackInContextHandler_DiscoverRemoteServices");
    asi_kit_answer(&d->handler,
                   btkit_sdp_discover(d->handler.kit_handle, d->handler.kit_sub, h, d->results,
                                      ASI_SDP_RESULTS, filter, ASI_SDP_PARAMETER, 0),
                   0);
    return true;
}

void sdp_step(void *payload) {
    const KitCall *c = static_cast<const KitCall *>(payload);
    Discovery *d = reinterpret_cast<Discovery *>(c->handler);
    static const u8 kNone[5] = {0, 0, 0, 0, 0};
    const bool ok = c->value == 0;
    if (ok) {
        u8 map[5];
        asiSdap_profile_map(d->results, c->count <= ASI_SDP_RESULTS ? c->count : ASI_SDP_RESULTS,
                            map);
        if (c->count > ASI_SDP_RESULTS) {
            evlog_record_input(ASI_SPP_EVLOG_VALUE, SYS_HERE(), c->event, c->count);
        }
        sdp_finish(d, 1, map);
        return;
    }
    if (d->retried == 0) {
        d->retried = 1;
        if (sdp_call(d, d->filter)) {
            return;
        }
    }
    sdp_finish(d, 0, kNone);
}

void sdp_event(BtHandler *h, u16 event, u32 value, const void *data) {
    if (event != BTKIT_EV_SDP_DONE) {
        evlog_record_input(ASI_SPP_EVLOG_VALUE, SYS_HERE(), event, value);
        return;
    }
    if (value != 0 && value != 27) {
        evlog_record_input(ASI_SPP_EVLOG_VALUE, SYS_HERE(), event, value);
    }
    post_event(sdp_step, h, event, value, data, true);
}

void sdp_work(AsiRequest *r) {
    asi_take(r);
    auto *d = static_cast<Discovery *>(mem_alloc(sizeof(Discovery)));
    std::memset(static_cast<void *>(d), 0, sizeof *d);
    d->request = r;
    d->address = r->address;
    u32 sub = 0;
    const u32 gap = asi_context()->gap.kit_handle;
    if (btkit_sdp_create(gap, bt_kit_handle_callback, &sub, 1) != 0) {
        fatal(0, 0, SYS_HERE());
    }
    bt_handler_register(&d->handler, sdp_event, gap, sub);
    if (!sdp_call(d, nullptr)) {
        static const u8 kNone[5] = {0, 0, 0, 0, 0};
        evlog_record_input(ASI_EVLOG_NO_HANDLE, SYS_HERE(), 6, 0);
        sdp_finish(d, 0, kNone);
    }
}

// ---------------------------------------------------------------------------------------------
// Serial ports.

struct SppRecord {
    BtHandler handler;
    u64 address;
    AsiRequest *request;      // port discovery
    AsiService *connection;   // connection
    AsiService *receive;
    AsiService *send;
    u32 send_length;
    BtKitPortRecord ports[ASI_PORTS_MAX];
    u8 filter[BTKIT_UUID_BYTES];
    u8 filtered;
};

void spp_create(SppRecord *s, BtEventFn fn) {
    u32 sub = 0;
    const u32 gap = asi_context()->gap.kit_handle;
    if (btkit_spp_create(gap, "KestComPort", bt_kit_handle_callback, &sub, 1) != 0) {
        fatal(0, 1, SYS_HERE());
    }
    bt_handler_register(&s->handler, fn, gap, sub);
}

void ports_finish(SppRecord *s, u32 count) {
    AsiValues v{};
    const u32 n = count < ASI_PORTS_MAX ? count : ASI_PORTS_MAX;
    if (n != 0) {
        u8 *list = static_cast<u8 *>(mem_alloc(n * ASI_PORT_ENTRY_BYTES));
        std::memset(list, 0, n * ASI_PORT_ENTRY_BYTES);
        for (u32 i = 0; i < n; ++i) {
            const u32 channel = s->ports[i].channel;
            std::memcpy(list + i * ASI_PORT_ENTRY_BYTES, &channel, sizeof channel);
            std::snprintf(reinterpret_cast<char *>(list + i * ASI_PORT_ENTRY_BYTES + 4),
                          ASI_PORT_NAME_BYTES, "%s", s->ports[i].name);
        }
        v.list = list;
    }
    v.u0 = n;
    asi_complete(s->request, 1, &v);
    close_handle(&s->handler, "asiSpp_Close");
    mem_free(s);
}

void ports_step(void *payload) {
    const KitCall *c = static_cast<const KitCall *>(payload);
    SppRecord *s = reinterpret_cast<SppRecord *>(c->handler);
    ports_finish(s, c->value == 0 ? c->count : 0);
}

void conn_step(void *payload);

void spp_event(BtHandler *h, u16 event, u32 value, const void *data) {
    SppRecord *s = reinterpret_cast<SppRecord *>(h);
    switch (event) {
    case BTKIT_EV_SPP_PORTS:
        if (value != 0 && value != 7) {
            evlog_record_input(ASI_SPP_EVLOG_VALUE, SYS_HERE(), event, value);
        }
        if (s->request == nullptr) {
            give(h, event, value);
            return;
        }
        post_event(ports_step, h, event, value, data, true);
        return;
    case BTKIT_EV_SPP_CONNECTED:
    case BTKIT_EV_SPP_DISCONNECTED:
    case BTKIT_EV_SPP_SENT:
        post_event(conn_step, h, event, value, data, true);
        return;
    case BTKIT_EV_SPP_RECEIVED:
    case BTKIT_EV_SPP_REMOTE_DISCONNECT:
        post_event(conn_step, h, event, value, data, false);
        return;
    default: evlog_record_input(ASI_SPP_EVLOG_VALUE, SYS_HERE(), event, value); return;
    }
}

void ports_work(AsiRequest *r) {
    asi_take(r);
    if (r->flag != 0) {
        AsiValues v{};
        asi_complete(r, 1, &v);
        return;
    }
    auto *s = static_cast<SppRecord *>(mem_alloc(sizeof(SppRecord)));
    std::memset(static_cast<void *>(s), 0, sizeof *s);
    s->address = r->address;
    s->request = r;
    if (r->filter != nullptr) {
        std::memcpy(s->filter, r->filter, sizeof s->filter);
        s->filtered = 1;
    }
    spp_create(s, spp_event);
    const u16 h = asi_conn_handle(s->address);
    if (h == 0) {
        evlog_record_input(ASI_EVLOG_NO_HANDLE, SYS_HERE(), 7, 0);
        ports_finish(s, 0);
        return;
    }
    asi_sem_take(&s->handler, "asiSpp_CallbackInContextHandler_DiscoverRemoteComPorts");
    asi_kit_answer(&s->handler,
                   btkit_spp_discover_ports(s->handler.kit_handle, s->handler.kit_sub, h, s->ports,
                                            ASI_PORTS_MAX, s->filtered != 0 ? s->filter : nullptr,
                                            0),
                   0);
}

void conn_close(SppRecord *s) {
    if (s->connection != nullptr) {
        s->connection->instance = nullptr;
    }
    close_handle(&s->handler, "asiSpp_Close");
    mem_free(s);
}

void conn_step(void *payload) {
    const KitCall *c = static_cast<const KitCall *>(payload);
    SppRecord *s = reinterpret_cast<SppRecord *>(c->handler);
    switch (c->event) {
    case BTKIT_EV_SPP_CONNECTED:
        if (s->connection == nullptr) {
            return;
        }
        if (c->value == 0) {
            AsiServiceValues v{};
            v.address = s->address;
            asi_service_post_result(s->connection, 0, &v);
        } else {
            if (c->value != 7 && c->value != 31) {
                evlog_record_input(ASI_SPP_EVLOG_VALUE, SYS_HERE(), c->event, c->value);
            }
            asi_service_post_error(s->connection, ASI_ERR_FAILED, 0);
        }
        return;
    case BTKIT_EV_SPP_DISCONNECTED: conn_close(s); return;
    case BTKIT_EV_SPP_SENT: {
        AsiService *tx = s->send;
        s->send = nullptr;
        if (tx == nullptr || tx->bound == 0) {
            return;
        }
        if (c->value != 0) {
            asi_service_post_error(tx, ASI_ERR_FAILED, c->value);
        } else {
            AsiServiceValues v{};
            v.u0 = s->send_length;
            asi_service_post_result(tx, 1, &v);
        }
        return;
    }
    case BTKIT_EV_SPP_RECEIVED: {
        AsiService *rx = s->receive;
        s->receive = nullptr;
        if (rx == nullptr || rx->bound == 0) {
            return;
        }
        const u32 count = c->value == 0 ? c->count : 0;
        if (c->value != 0 || count == 0) {
            asi_service_post_error(rx, ASI_ERR_FAILED, c->value);
        } else {
            AsiServiceValues v{};
            v.u0 = count;
            asi_service_post_result(rx, 1, &v);
        }
        return;
    }
    case BTKIT_EV_SPP_REMOTE_DISCONNECT:
        if (s->connection != nullptr) {
            asi_service_post_error(s->connection, ASI_ERR_FAILED, 0);
        }
        return;
    default: return;
    }
}

void connect_end(AsiService *svc) {
    SppRecord *s = static_cast<SppRecord *>(svc->instance);
    if (s == nullptr) {
        return;
    }
    s->connection = nullptr;
    svc->instance = nullptr;
    asi_sem_take(&s->handler, "asiSpp_Connect_ServiceDestructor");
    asi_kit_answer(&s->handler, btkit_spp_disconnect(s->handler.kit_handle, s->handler.kit_sub, 0),
                   0);
}

void connect_start(AsiService *svc) {
    auto *s = static_cast<SppRecord *>(mem_alloc(sizeof(SppRecord)));
    std::memset(static_cast<void *>(s), 0, sizeof *s);
    s->address = svc->address;
    s->connection = svc;
    svc->instance = s;
    svc->bound = 1;
    svc->end_action = connect_end;
    spp_create(s, spp_event);
    const u16 h = asi_conn_handle(s->address);
    asi_sem_take(&s->handler, "asiSpp_CallbackInContextHandler_Connect");
    if (h == 0) {
        evlog_record_input(ASI_EVLOG_NO_HANDLE, SYS_HERE(), 8, 0);
        asi_sem_give(&s->handler);
        asi_service_post_error(svc, ASI_ERR_FAILED, 0);
        return;
    }
    asi_kit_answer(&s->handler,
                   btkit_spp_connect(s->handler.kit_handle, s->handler.kit_sub, h, svc->value, 0),
                   0);
}

struct PollArgs {
    AsiService *connection;
    u8 *buffer;
    u32 length;
};

void poll_start(AsiService *rx) {
    const PollArgs *a = static_cast<const PollArgs *>(rx->instance);
    SppRecord *s = a->connection != nullptr ? static_cast<SppRecord *>(a->connection->instance)
                                            : nullptr;
    if (s == nullptr) {
        asi_service_post_error(rx, ASI_ERR_FAILED, 0);
        return;
    }
    rx->bound = 1;
    rx->end_action = nullptr;
    s->receive = rx;
    const u32 r = btkit_spp_receive(s->handler.kit_handle, s->handler.kit_sub, a->buffer,
                                    a->length, 0);
    if (r != 1) {
        fatal(r, 0, SYS_HERE());
    }
}

struct SendArgs {
    AsiService *connection;
    const u8 *data;
    u32 length;
};

void send_start(AsiService *tx) {
    const SendArgs *a = static_cast<const SendArgs *>(tx->instance);
    SppRecord *s = a->connection != nullptr ? static_cast<SppRecord *>(a->connection->instance)
                                            : nullptr;
    if (s == nullptr) {
        asi_service_post_error(tx, ASI_ERR_FAILED, 0);
        return;
    }
    tx->bound = 1;
    tx->end_action = nullptr;
    s->send = tx;
    s->send_length = a->length;
    asi_sem_take(&s->handler, "asiSpp_CallbackInContextHandler_Send");
    asi_kit_answer(&s->handler,
                   btkit_spp_send(s->handler.kit_handle, s->handler.kit_sub, a->data, a->length, 0),
                   0);
}

}  // namespace

void asiSpp_send(AsiService *connection, AsiService *send, AsiResultFn result, AsiErrorFn error,
                 u32 length, const u8 *data) {
    if (connection == nullptr || connection->live == 0) {
        fatal(0, 1, SYS_HERE());
    }
    static SendArgs args[4];
    static u32 next;
    SendArgs *a = &args[next++ % 4];
    *a = SendArgs{connection, data, length};
    send->instance = a;
    asi_service_begin(send, ASI_SERVICE_PROFILE, result, error, 0, send_start);
}

void asiSdap_profile_map(const u8 *records, u32 count, u8 map[5]) {
    std::memset(map, 0, 5);
    map[4] = 1;
    for (u32 i = 0; i < count; ++i) {
        u32 kind = 0;
        std::memcpy(&kind, records + i * BTKIT_SERVICE_RECORD_BYTES, sizeof kind);
        switch (kind) {
        case BTKIT_SERVICE_HSP: map[0] = 1; break;
        case BTKIT_SERVICE_HFP: map[1] = 1; break;
        case BTKIT_SERVICE_SPP: map[2] = 1; break;
        default: evlog_record_input(ASI_SDP_EVLOG_KIND, SYS_HERE(), kind, 0); break;
        }
    }
}

void asiSdap_discover(AsiRequest *request, AsiCompletionFn completion, u64 address) {
    request->address = address;
    asi_submit(request, completion, sdp_work);
}

void asiSpp_discover_ports(AsiRequest *request, AsiCompletionFn completion, u8 skip,
                           u64 address) {
    request->address = address;
    request->flag = skip;
    asi_submit(request, completion, ports_work);
}

void asiSpp_connect(AsiService *service, AsiResultFn result, AsiErrorFn error, u64 address,
                    u32 channel) {
    service->address = address;
    service->value = channel;
    service->instance = nullptr;
    asi_service_begin(service, ASI_SERVICE_PROFILE, result, error, 0, connect_start);
}

void asiSpp_poll(AsiService *connection, AsiService *receive, AsiResultFn result,
                 AsiErrorFn error, u32 length, u8 *buffer) {
    if (connection == nullptr || connection->live == 0) {
        fatal(0, 0, SYS_HERE());
    }
    // The arguments travel in the receive service's own record until its start has run.
    static PollArgs args[4];
    static u32 next;
    PollArgs *a = &args[next++ % 4];
    *a = PollArgs{connection, buffer, length};
    receive->instance = a;
    asi_service_begin(receive, ASI_SERVICE_PROFILE, result, error, 0, poll_start);
}
