// bluetooth/asi_gap.cpp
#include "bluetooth/asi_gap.h"

#include <cstdio>
#include <cstring>

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "platform/btkit/btkit.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "runtime/timer.h"

namespace {

AsiService *g_connectable;
AsiPinRequestFn g_pin_fn;
u8 g_pin_refused;  // the running pairing's PIN request found no PIN
u32 g_pin_task = TASK_NONE;

AsiContext &ctx(void) { return *asi_context(); }

// ---------------------------------------------------------------------------------------------
// The client side of services.

struct SvcCall {
    AsiService *s;
    u8 final;
    u32 error;
    u32 value;
    AsiServiceValues values;
};

void close_run(void *payload);

void post_close(AsiService *s) {
    auto *p = static_cast<AsiService **>(msg_alloc_call(TASK_BLUETOOTH_MAIN, close_run, sizeof s));
    *p = s;
    msg_post(TASK_BLUETOOTH_MAIN);
}

void stop_timer(AsiService *s) {
    if (s->timer != nullptr) {
        (void)tmr_stop(s->timer);
        tmr_delete(&s->timer);
        s->timer = nullptr;
    }
}

void end_in_client(AsiService *s) {
    s->live = 0;
    stop_timer(s);
    post_close(s);
}

void deliver_run(void *payload) {
    const SvcCall *c = static_cast<const SvcCall *>(payload);
    AsiService *s = c->s;
    if (s->live == 0) {
        return;  // ended meanwhile: a late result has nobody to go to
    }
    if (c->error != 0) {
        end_in_client(s);
        s->error(s, c->error, c->value);
        return;
    }
    if (c->final != 0) {
        end_in_client(s);
    }
    s->result(s, c->final, &c->values);
}

void timeout_run(void *payload) {
    AsiService *s = *static_cast<AsiService **>(payload);
    if (s->live == 0) {
        return;
    }
    end_in_client(s);
    s->error(s, ASI_ERR_TIMEOUT, 0);
}

void timeout_fire(uintptr_t *arg) {
    AsiService *s = reinterpret_cast<AsiService *>(*arg);
    auto *p = static_cast<AsiService **>(msg_alloc_call(s->client_task, timeout_run, sizeof s));
    *p = s;
    msg_post(s->client_task);
}

struct StartCall {
    AsiService *s;
    void (*start)(AsiService *);
};

void start_run(void *payload) {
    const StartCall *c = static_cast<const StartCall *>(payload);
    // Unbound only here, in task 12: the end of the service's previous use, posted before this
    // start, has run its end action by now.
    c->s->bound = 0;
    c->s->end_action = nullptr;
    c->start(c->s);
}

// ---------------------------------------------------------------------------------------------
// Task 12: binding and the kinds' start and end.

AsiService **slot_of(u32 kind) {
    switch (kind) {
    case ASI_SERVICE_DISCOVERABLE: return &ctx().discoverable;
    case ASI_SERVICE_SCAN: return &ctx().scan;
    case ASI_SERVICE_WATCH: return &ctx().connection_watch;
    case ASI_SERVICE_CONNECTABLE: return &g_connectable;
    default: return nullptr;
    }
}

// Binds s to its kind's slot; false (and error 3 to the client) when an instance exists.
bool bind(AsiService *s, void (*end)(AsiService *)) {
    AsiService **slot = slot_of(s->kind);
    if (slot != nullptr && *slot != nullptr) {
        asi_service_post_error(s, ASI_ERR_BUSY, ASI_BUSY_VALUE);
        return false;
    }
    if (slot != nullptr) {
        *slot = s;
    }
    s->bound = 1;
    s->end_action = end;
    return true;
}

void close_run(void *payload) {
    AsiService *s = *static_cast<AsiService **>(payload);
    if (s->bound == 0) {
        return;
    }
    s->bound = 0;
    AsiService **slot = slot_of(s->kind);
    if (slot != nullptr && *slot == s) {
        *slot = nullptr;
    }
    if (s->end_action != nullptr) {
        s->end_action(s);
    }
}

void discoverable_end(AsiService *) {
    asi_sem_take(&ctx().gap, "MakeDiscoverableServiceDestructor");
    asi_kit_answer(&ctx().gap, btkit_gap_discoverable(ctx().gap.kit_handle, 0, 1), 1);
}

void discoverable_start(AsiService *s) {
    if (!bind(s, discoverable_end)) {
        return;
    }
    asi_sem_take(&ctx().gap, "asi_CallbackInContextHandler_MakeDiscoverable");
    asi_kit_answer(&ctx().gap, btkit_gap_discoverable(ctx().gap.kit_handle, 1, 1), 1);
    asi_service_post_result(s, 0, nullptr);
}

void connectable_end(AsiService *) {
    asi_sem_take(&ctx().gap, "MakeConnectableServiceDestructor");
    asi_kit_answer(&ctx().gap, btkit_gap_connectable(ctx().gap.kit_handle, 0, 1), 1);
}

void connectable_start(AsiService *s) {
    if (!bind(s, connectable_end)) {
        return;
    }
    asi_sem_take(&ctx().gap, "asi_CallbackInContextHandler_MakeConnectable");
    asi_kit_answer(&ctx().gap, btkit_gap_connectable(ctx().gap.kit_handle, 1, 1), 1);
    asi_service_post_result(s, 0, nullptr);
}

void scan_end(AsiService *) {
    if (ctx().scanning == 0) {
        return;
    }
    asi_sem_take(&ctx().gap, "ScanAvailableBluetoothDevicesServiceDestructor");
    asi_kit_answer(&ctx().gap, btkit_gap_inquiry_cancel(ctx().gap.kit_handle, 1), 1);
    ctx().scanning = 0;
}

void scan_start(AsiService *s) {
    if (!bind(s, scan_end)) {
        return;
    }
    const u8 zeros[8] = {};
    asi_sem_take(&ctx().gap, "asi_CallbackInContextHandler_ScanAvailableBluetoothDevices");
    asi_kit_answer(&ctx().gap, btkit_gap_inquiry(ctx().gap.kit_handle, zeros, 1), 1);
    ctx().scanning = 1;
}

void watch_start(AsiService *s) { (void)bind(s, nullptr); }

void alt_start(AsiService *s) { asi_service_post_error(s, ASI_ERR_NOT_AVAILABLE, 0); }

void handsfree_end(AsiService *s) {
    const u16 h = asi_conn_handle(s->address);
    if (h == 0) {
        return;
    }
    asi_sem_take(&ctx().gap, "asi_alt_connect_ServiceDestructor");
    asi_kit_answer(&ctx().gap, btkit_gap_handsfree_disconnect(ctx().gap.kit_handle, h, 1), 1);
}

// The hands-free link: the kit answers at once; a device that takes no hands-free link gives
// error 4 (not available), one out of reach error 1.
void handsfree_start(AsiService *s) {
    const u16 h = asi_conn_handle(s->address);
    if (h == 0) {
        evlog_record_input(ASI_EVLOG_NO_HANDLE, SYS_HERE(), 8, 0);
        asi_service_post_error(s, ASI_ERR_FAILED, 0);
        return;
    }
    u32 status = ASI_ERR_NOT_AVAILABLE;
    asi_sem_take(&ctx().gap, "asi_CallbackInContextHandler_AltConnect");
    asi_kit_answer(&ctx().gap,
                   btkit_gap_handsfree_connect(ctx().gap.kit_handle, h, &status, 1), 1);
    if (status != 0) {
        asi_service_post_error(s, status == ASI_ERR_NOT_AVAILABLE ? ASI_ERR_NOT_AVAILABLE
                                                                  : ASI_ERR_FAILED,
                               status);
        return;
    }
    s->bound = 1;
    s->end_action = handsfree_end;
    AsiServiceValues v{};
    v.address = s->address;
    asi_service_post_result(s, 0, &v);
}

void report_device(AsiService *s, u64 address, const char *name) {
    if (s == nullptr) {
        return;
    }
    AsiServiceValues v{};
    v.address = address;
    std::snprintf(v.name, sizeof v.name, "%s", name != nullptr && name[0] != '\0' ? name
                                                                                  : "NAME UNKNOWN");
    v.u0 = 0;
    v.b0 = 0x80;
    asi_service_post_result(s, 0, &v);
}

// ---------------------------------------------------------------------------------------------
// One-shot requests.

bool handle_or_fail(AsiRequest *r, u16 *handle, u32 kind) {
    *handle = asi_conn_handle(r->address);
    if (*handle != 0) {
        return true;
    }
    evlog_record_input(ASI_EVLOG_NO_HANDLE, SYS_HERE(), kind, 0);
    return false;
}

void accept_work(AsiRequest *r) {
    asi_take(r);
    u16 h = 0;
    if (!handle_or_fail(r, &h, 1)) {
        AsiValues v{};
        asi_complete(r, 1, &v);
        return;
    }
    ctx().accept = r;
    asi_sem_take(&ctx().gap, "asi_CallbackInContextHandler_AcceptConnectionRequest");
    asi_kit_answer(&ctx().gap, btkit_gap_accept(ctx().gap.kit_handle, h, 0), 0);
}

struct RejectCall {
    u64 address;
    u8 reason;
    u8 active;
};

void reject_run(void *payload) {
    const RejectCall *c = static_cast<const RejectCall *>(payload);
    if (c->active == 0) {
        return;  // the connection is left to time out at the peer
    }
    const u16 h = asi_conn_handle(c->address);
    if (h == 0) {
        return;
    }
    asi_sem_take(&ctx().gap, "asi_CallbackInContextHandler_RejectConnection");
    asi_kit_answer(&ctx().gap, btkit_gap_reject(ctx().gap.kit_handle, h, c->reason, 0), 0);
}

void post_reject(u64 address, u8 reason, u8 active) {
    auto *c = static_cast<RejectCall *>(
        msg_alloc_call(TASK_BLUETOOTH_MAIN, reject_run, sizeof(RejectCall)));
    *c = RejectCall{address, reason, active};
    msg_post(TASK_BLUETOOTH_MAIN);
}

void pair_work(AsiRequest *r) {
    asi_take(r);
    u16 h = 0;
    if (!handle_or_fail(r, &h, 2)) {
        AsiValues v{};
        asi_complete(r, 1, &v);
        return;
    }
    ctx().pair = r;
    g_pin_refused = 0;
    asi_sem_take(&ctx().gap, "asi_CallbackInContextHandler_Pair");
    asi_kit_answer(&ctx().gap, btkit_gap_bond(ctx().gap.kit_handle, h, 3, 0), 0);
}

void unpair_work(AsiRequest *r) {
    asi_take(r);
    u16 h = 0;
    if (!handle_or_fail(r, &h, 3)) {
        asi_complete(r, 1, nullptr);
        return;
    }
    ctx().unpair = r;
    asi_sem_take(&ctx().gap, "asi_CallbackInContextHandler_Unpair");
    asi_kit_answer(&ctx().gap, btkit_gap_unpair(ctx().gap.kit_handle, h, 0), 0);
}

void pair_list_work(AsiRequest *r) {
    asi_take(r);
    BtHandler *g = &ctx().gap;
    u32 count = 0;
    asi_sem_take(g, "asi_CallbackInContextHandler_RequestPairList");
    asi_kit_answer(g, btkit_gap_paired_list(g->kit_handle, nullptr, &count, 1), 1);
    AsiValues v{};
    if (count != 0) {
        u8 *records = static_cast<u8 *>(mem_alloc(count * BTKIT_DEVICE_RECORD_BYTES));
        u32 again = count;
        asi_sem_take(g, "asi_CallbackInContextHandler_RequestPairList");
        asi_kit_answer(g, btkit_gap_paired_list(g->kit_handle, records, &again, 1), 1);
        if (again != count) {
            fatal(again, count, SYS_HERE());
        }
        u8 *list = static_cast<u8 *>(mem_alloc(count * ASI_PAIR_ENTRY_BYTES));
        std::memset(list, 0, count * ASI_PAIR_ENTRY_BYTES);
        for (u32 i = 0; i < count; ++i) {
            const u8 *rec = records + i * BTKIT_DEVICE_RECORD_BYTES;
            const u64 address = bt_addr_from_bytes(rec + BTKIT_RECORD_ADDRESS);
            u16 handle = 0;
            std::memcpy(&handle, rec + BTKIT_RECORD_HANDLE, sizeof handle);
            asi_conn_add(address, handle);
            u8 *e = list + i * ASI_PAIR_ENTRY_BYTES;
            std::memcpy(e, &address, sizeof address);
            char name[ASI_NAME_BYTES];
            std::memcpy(name, rec, ASI_NAME_BYTES - 1);
            name[ASI_NAME_BYTES - 1] = '\0';
            std::snprintf(reinterpret_cast<char *>(e + 8), ASI_NAME_BYTES, "%s",
                          name[0] != '\0' ? name : "NAME UNKNOWN");
        }
        mem_free(records);
        v.list = list;
    }
    v.u0 = count;
    asi_complete(r, 1, &v);
}

// PIN answers.
struct PinCall {
    u64 address;
    u32 length;
    char pin[ASI_PIN_MAX];
};

void send_pin(u16 h, const char *pin, u32 length) {
    ctx().gap.operation = "gap_Handle_PIN_CODE_REQUEST_INDICATION";
    const u32 a = btkit_gap_pin_reply(ctx().gap.kit_handle, h, pin, static_cast<u8>(length), 0);
    if (a != 1) {
        fatal(a, 0, SYS_HERE());
    }
}

void pin_run(void *payload) {
    PinCall *c = static_cast<PinCall *>(payload);
    const u16 h = asi_conn_handle(c->address);
    if (c->length == 0) {
        g_pin_refused = 1;
    }
    if (h != 0) {
        send_pin(h, c->pin, c->length);
    }
    std::memset(c, 0, sizeof *c);  // the PIN does not outlive its use
}

struct PinRequestCall {
    u64 address;
};

void pin_request_run(void *payload) {
    const PinRequestCall *c = static_cast<const PinRequestCall *>(payload);
    if (g_pin_fn != nullptr) {
        g_pin_fn(c->address, "");
    } else {
        asi_pin_refuse(c->address);
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Services.

void asi_service_begin(AsiService *s, u32 kind, AsiResultFn result, AsiErrorFn error,
                       u32 timeout_ms, void (*start)(AsiService *)) {
    s->client_task = task_current();
    s->live = 1;
    s->kind = kind;
    s->result = result;
    s->error = error;
    s->timer = nullptr;
    if (timeout_ms != 0) {
        s->timer = tmr_create_callback_arg(timeout_fire, reinterpret_cast<uintptr_t>(s));
        tmr_start(s->timer, timeout_ms);
    }
    auto *c = static_cast<StartCall *>(
        msg_alloc_call(TASK_BLUETOOTH_MAIN, start_run, sizeof(StartCall)));
    c->s = s;
    c->start = start;
    msg_post(TASK_BLUETOOTH_MAIN);
}

void asi_service_post_result(AsiService *s, u8 final, const AsiServiceValues *values) {
    auto *c = static_cast<SvcCall *>(msg_alloc_call(s->client_task, deliver_run, sizeof(SvcCall)));
    c->s = s;
    c->final = final;
    c->error = 0;
    c->value = 0;
    if (values != nullptr) {
        c->values = *values;
    } else {
        std::memset(&c->values, 0, sizeof c->values);
    }
    msg_post(s->client_task);
}

void asi_service_post_error(AsiService *s, u32 error, u32 value) {
    auto *c = static_cast<SvcCall *>(msg_alloc_call(s->client_task, deliver_run, sizeof(SvcCall)));
    c->s = s;
    c->final = 1;
    c->error = error;
    c->value = value;
    std::memset(&c->values, 0, sizeof c->values);
    msg_post(s->client_task);
}

void asi_make_discoverable(AsiService *s, AsiResultFn result, AsiErrorFn error, u32 timeout_ms) {
    asi_service_begin(s, ASI_SERVICE_DISCOVERABLE, result, error, timeout_ms, discoverable_start);
}

void asi_make_connectable(AsiService *s, AsiResultFn result, AsiErrorFn error) {
    asi_service_begin(s, ASI_SERVICE_CONNECTABLE, result, error, 0, connectable_start);
}

void asi_scan(AsiService *s, AsiResultFn device, AsiErrorFn error, u32 timeout_ms, u8 option0,
              u8 option1) {
    s->options[0] = option0;
    s->options[1] = option1;
    asi_service_begin(s, ASI_SERVICE_SCAN, device, error, timeout_ms, scan_start);
}

void asi_watch_connection_requests(AsiService *s, AsiResultFn request, AsiErrorFn error) {
    asi_service_begin(s, ASI_SERVICE_WATCH, request, error, 0, watch_start);
}

void asi_alt_connect(AsiService *s, AsiResultFn result, AsiErrorFn error, u64 address) {
    s->address = address;
    asi_service_begin(s, ASI_SERVICE_ALT, result, error, 0, handsfree_start);
}

void asi_alt_request(AsiService *parent, AsiService *s, AsiResultFn result, AsiErrorFn error,
                     u32 value) {
    if (parent == nullptr || parent->live == 0) {
        fatal(0, 0, SYS_HERE());
    }
    s->value = value;
    asi_service_begin(s, ASI_SERVICE_ALT, result, error, 0, alt_start);
}

void asi_service_end(AsiService *s) {
    if (s->live == 0) {
        return;
    }
    end_in_client(s);
}

// ---------------------------------------------------------------------------------------------
// Requests.

void asi_accept_connection(AsiRequest *r, AsiCompletionFn completion, u64 address) {
    r->address = address;
    asi_submit(r, completion, accept_work);
}

void asi_reject_connection(u64 address) { post_reject(address, 0, 0); }

void asi_reject_with_reason(u64 address, u8 reason) { post_reject(address, reason, 1); }

void asi_pair(AsiRequest *r, AsiCompletionFn completion, u64 address) {
    r->address = address;
    asi_submit(r, completion, pair_work);
}

void asi_unpair(AsiRequest *r, AsiCompletionFn completion, u64 address) {
    r->address = address;
    asi_submit(r, completion, unpair_work);
}

void asi_request_pair_list(AsiRequest *r, AsiCompletionFn completion) {
    asi_submit(r, completion, pair_list_work);
}

// ---------------------------------------------------------------------------------------------
// PINs.

void asi_watch_pin_requests(AsiPinRequestFn fn) {
    g_pin_fn = fn;
    g_pin_task = fn != nullptr ? task_current() : TASK_NONE;
}

void asi_pin_reply(u64 address, const char *pin, u32 length) {
    auto *c = static_cast<PinCall *>(msg_alloc_call(TASK_BLUETOOTH_MAIN, pin_run, sizeof(PinCall)));
    c->address = address;
    c->length = length <= ASI_PIN_MAX ? length : 0;  // longer than the kit takes: refused
    std::memset(c->pin, 0, sizeof c->pin);
    if (c->length != 0) {
        std::memcpy(c->pin, pin, c->length);
    }
    msg_post(TASK_BLUETOOTH_MAIN);
}

void asi_pin_refuse(u64 address) { asi_pin_reply(address, "", 0); }

void gap_Handle_PIN_CODE_REQUEST_INDICATION(u16 connection) {
    const u64 address = asi_conn_address(connection);
    if (g_pin_fn == nullptr || g_pin_task == TASK_NONE || address == 0) {
        evlog_record_input(ASI_EVLOG_PIN_REFUSED, SYS_HERE(), connection, 0);
        g_pin_refused = 1;
        send_pin(connection, "", 0);
        return;
    }
    auto *c = static_cast<PinRequestCall *>(
        msg_alloc_call(g_pin_task, pin_request_run, sizeof(PinRequestCall)));
    c->address = address;
    msg_post(g_pin_task);
}

// ---------------------------------------------------------------------------------------------
// GAP event reports (task 12).

void asi_gap_device_found(u64 address, const char *name) { report_device(ctx().scan, address, name); }

void asi_gap_connection_request(u64 address, const char *name) {
    report_device(ctx().connection_watch, address, name);
}

void asi_gap_pair_done(u32 status) {
    AsiRequest *r = ctx().pair;
    if (r == nullptr) {
        evlog_record_input(ASI_EVLOG_NO_REQUEST, SYS_HERE(), BTKIT_EV_PAIR_DONE, status);
        return;
    }
    ctx().pair = nullptr;
    if (status != 0 && status != 7 && status != 20) {
        evlog_record_input(ASI_EVLOG_PAIR_STATUS, SYS_HERE(), status, 0);
    }
    AsiValues v{};
    v.u0 = status == 0 ? 2 : g_pin_refused != 0 ? 1 : 0;  // 1: a PIN was asked for and none given
    v.u1 = status;
    g_pin_refused = 0;
    asi_complete(r, 1, &v);
}

void asi_gap_accept_done(u32 status) {
    AsiRequest *r = ctx().accept;
    if (r == nullptr) {
        evlog_record_input(ASI_EVLOG_NO_REQUEST, SYS_HERE(), BTKIT_EV_ACCEPT_DONE, status);
        return;
    }
    ctx().accept = nullptr;
    if (status != 0 && status != 7) {
        evlog_record_input(ASI_EVLOG_GAP_VALUE, SYS_HERE(), BTKIT_EV_ACCEPT_DONE, status);
    }
    AsiValues v{};
    v.u0 = status == 0 ? 1 : 0;
    asi_complete(r, 1, &v);
}

void asi_gap_unpair_done(u32 status) {
    AsiRequest *r = ctx().unpair;
    if (r == nullptr) {
        evlog_record_input(ASI_EVLOG_NO_REQUEST, SYS_HERE(), BTKIT_EV_UNPAIR_DONE, status);
        return;
    }
    ctx().unpair = nullptr;
    if (status != 0) {
        evlog_record_input(ASI_EVLOG_GAP_VALUE, SYS_HERE(), BTKIT_EV_UNPAIR_DONE, status);
    }
    AsiValues v{};
    v.u0 = status;
    asi_complete(r, 1, &v);
}

void asi_gap_end_all(void) {
    for (u32 kind : {ASI_SERVICE_DISCOVERABLE, ASI_SERVICE_SCAN, ASI_SERVICE_WATCH,
                     ASI_SERVICE_CONNECTABLE}) {
        AsiService **slot = slot_of(kind);
        if (*slot != nullptr) {
            AsiService *s = *slot;
            *slot = nullptr;
            s->bound = 0;
            asi_service_post_error(s, ASI_ERR_FAILED, 0);
        }
    }
    ctx().scanning = 0;
}

void asi_gap_reset_for_tests(void) {
    g_connectable = nullptr;
    g_pin_fn = nullptr;
    g_pin_task = TASK_NONE;
}
