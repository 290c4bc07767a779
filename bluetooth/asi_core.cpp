// bluetooth/asi_core.cpp
#include "bluetooth/asi_core.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "bluetooth/asi_gap.h"
#include "bluetooth/asi_hsp.h"
#include "bluetooth/bt_chip.h"
#include "bluetooth/bt_pool.h"
#include "bluetooth/bt_port.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "runtime/identity.h"
#include "runtime/message.h"
#include "runtime/task.h"

namespace {

AsiContext g_ctx;
doubleLinkNode g_handlers;
bool g_handlers_ready;

struct ConnEntry {
    u64 address;
    u16 handle;
    u8 linked;
    u32 seq;
};
ConnEntry g_conn[ASI_CONN_MAX];
u32 g_conn_count;
u32 g_conn_seq;

void ensure_list(void) {
    if (!g_handlers_ready) {
        doubleLinkNode_Init(&g_handlers);
        g_handlers_ready = true;
    }
}

// The data of a GAP event, copied for task 12.
struct GapCall {
    u16 event;
    u32 value;
    BtKitDeviceEvent device;
};

int chip_config_for_kit(void) { return bt_chip_configure(0); }

void registration_step(BtStepper *s);

void gap_ready_run(void *payload) {
    const GapCall *c = static_cast<const GapCall *>(payload);
    if (g_ctx.registration == nullptr || g_ctx.stepper.state != ASI_STEP_REGISTERED) {
        evlog_record_input(ASI_EVLOG_NO_REQUEST, SYS_HERE(), c->event, c->value);
        return;  // no start waits for it
    }
    if (c->value != 0) {
        // The kit could not configure the controller: the registration ends without an address.
        evlog_record_input(ASI_EVLOG_KIT_START, SYS_HERE(), c->value, 0);
        bt_step_done(&g_ctx.stepper);
        if (g_ctx.registration != nullptr) {
            AsiRequest *r = g_ctx.registration;
            g_ctx.registration = nullptr;
            asi_complete(r, 1, nullptr);
        }
        return;
    }
    u8 bytes[6];
    board_bt_address(bytes);
    // The identity block holds the address most significant byte first.
    u64 a = 0;
    for (u32 i = 0; i < 6; ++i) {
        a = (a << 8) | bytes[i];
    }
    g_ctx.address = a;
    bt_step_schedule(&g_ctx.stepper);
}

void gap_event_run(void *payload) {
    const GapCall *c = static_cast<const GapCall *>(payload);
    const u64 address = bt_addr_from_bytes(c->device.address);
    switch (c->event) {
    case BTKIT_EV_PAIR_DONE: asi_gap_pair_done(c->value); return;
    case BTKIT_EV_ACCEPT_DONE: asi_gap_accept_done(c->value); return;
    case BTKIT_EV_UNPAIR_DONE: asi_gap_unpair_done(c->value); return;
    case BTKIT_EV_DEVICE_FOUND:
        asi_conn_add(address, c->device.handle);
        asi_gap_device_found(address, c->device.name);
        return;
    case BTKIT_EV_CONNECT_REQUEST:
        asi_conn_add(address, c->device.handle);
        asi_gap_connection_request(address, c->device.name);
        return;
    case BTKIT_EV_PIN_REQUEST: gap_Handle_PIN_CODE_REQUEST_INDICATION(c->device.handle); return;
    case BTKIT_EV_LINK_UP:
    case BTKIT_EV_LINK_DOWN:
        if (asi_conn_address(c->device.handle) == 0) {
            evlog_record_input(ASI_EVLOG_CONN_UNKNOWN, SYS_HERE(), c->event, c->device.handle);
            return;
        }
        asi_conn_set_linked(c->device.handle, c->event == BTKIT_EV_LINK_UP ? 1 : 0);
        return;
    case BTKIT_EV_SHUTDOWN_DONE: {
        (void)btkit_close(g_ctx.gap.kit_handle, 1);
        asi_gap_end_all();
        g_ctx.registered = 0;
        if (g_ctx.shutdown != nullptr) {
            AsiRequest *r = g_ctx.shutdown;
            g_ctx.shutdown = nullptr;
            asi_complete(r, 1, nullptr);
        }
        return;
    }
    default: return;
    }
}

// The give of an event: an event that ends no operation (the kit reported an end nobody waits
// for) is recorded and leaves the semaphore as it is.
void give_from_event(BtHandler *handler, u16 event, u32 value) {
    if (ksem_peek(&handler->sem) != 0) {
        evlog_record_input(ASI_EVLOG_NO_REQUEST, SYS_HERE(), event, value);
        return;
    }
    handler->operation = nullptr;
    ksem_post(&handler->sem);
}

void post_gap(const GapCall &call, MsgCallFn fn) {
    void *p = msg_alloc_call(TASK_BLUETOOTH_MAIN, fn, sizeof(GapCall));
    std::memcpy(p, &call, sizeof call);
    msg_post(TASK_BLUETOOTH_MAIN);
}

void registration_step(BtStepper *s) {
    switch (s->state) {
    case 0: {
        const u32 r = asi_Initialize(g_ctx.name, &g_ctx, asi_gap_event);
        if (r != 1) {
            fatal(1, r, SYS_HERE());
        }
        bt_step_set(s, ASI_STEP_REGISTERED);
        return;
    }
    case ASI_STEP_REGISTERED: {
        asiHspAg_init();
        g_ctx.registered = 1;
        bt_step_done(s);
        AsiRequest *r = g_ctx.registration;
        g_ctx.registration = nullptr;
        AsiValues v{};
        v.address = g_ctx.address;
        asi_complete(r, 1, &v);
        return;
    }
    default: fatal(static_cast<u32>(s->state), 0, SYS_HERE());
    }
}

void register_work(AsiRequest *r) {
    asi_take(r);
    g_ctx.registration = r;
    g_ctx.scanning = 0;
    std::snprintf(g_ctx.name, sizeof g_ctx.name, "%s", r->name != nullptr ? r->name : "NAME UNKNOWN");
    bt_step_init(&g_ctx.stepper, registration_step);
    bt_step_schedule(&g_ctx.stepper);
}

void shutdown_work(AsiRequest *r) {
    asi_take(r);
    g_ctx.shutdown = r;
    asiHspAg_Finalize();
    asi_sem_take(&g_ctx.gap, "asi_Shutdown");
    asi_kit_answer(&g_ctx.gap, btkit_gap_shutdown(g_ctx.gap.kit_handle, 0), 0);
}

}  // namespace

AsiContext *asi_context(void) { return &g_ctx; }

// ---------------------------------------------------------------------------------------------
// Handlers.

void bt_handler_list_init(void) {
    doubleLinkNode_Init(&g_handlers);
    g_handlers_ready = true;
}

void bt_handler_register(BtHandler *handler, BtEventFn fn, u32 kit_handle, u32 kit_sub) {
    ensure_list();
    ksem_init(&handler->sem, 1);
    handler->operation = nullptr;
    doubleLinkNode_Append(&g_handlers, &handler->node);
    handler->event = fn;
    handler->kit_handle = kit_handle;
    handler->kit_sub = kit_sub;
}

void bt_handler_remove(BtHandler *handler) {
    doubleLinkNode_Remove(&handler->node);
    handler->node.next = handler->node.prev = &handler->node;
}

u32 bt_handler_count(void) {
    ensure_list();
    return doubleLinkNode_Count(&g_handlers);
}

int bt_kit_handle_callback(u32 kit_handle, u32 kit_sub, u32 event, u32 value, const void *data) {
    ensure_list();
    for (doubleLinkNode *n = g_handlers.next; n != &g_handlers; n = n->next) {
        BtHandler *h = doubleLinkNode_Entry<BtHandler>(n, offsetof(BtHandler, node));
        if (h->kit_handle == kit_handle && h->kit_sub == kit_sub) {
            h->event(h, static_cast<u16>(event), value, data);
            return 1;
        }
    }
    // A handle already closed: its late event has nobody to go to.
    evlog_record_input(ASI_EVLOG_CONN_UNKNOWN, SYS_HERE(), event, kit_sub);
    return 1;
}

int asi_app_callback(u32, u32, u32 event, u32 value, const void *data) {
    g_ctx.gap.event(&g_ctx.gap, static_cast<u16>(event), value, data);
    return 1;
}

void asi_kit_exception(u32 a, u32 b) { fatal(a, b, SYS_HERE()); }

// ---------------------------------------------------------------------------------------------
// The semaphore protocol.

void asi_sem_take(BtHandler *handler, const char *operation) {
    if (!ksem_wait(&handler->sem)) {
        fatal(0, 0, SYS_HERE());
    }
    handler->operation = operation;
}

void asi_sem_give(BtHandler *handler) {
    KSchedGuard lock;
    const u32 before = ksem_peek(&handler->sem);
    if (before != 0) {
        fatal(before, 0, SYS_HERE());
    }
    handler->operation = nullptr;
    ksem_post(&handler->sem);
}

void asi_kit_answer(BtHandler *handler, u32 answer, u32 sync) {
    if (answer != (sync != 0 ? 0u : 1u)) {
        fatal(answer, sync, SYS_HERE());
    }
    if (sync != 0) {
        asi_sem_give(handler);
    }
}

// ---------------------------------------------------------------------------------------------
// Connection table.

void asi_conn_add(u64 address, u16 handle) {
    if (address == 0 || handle == 0) {
        evlog_record_input(ASI_EVLOG_GAP_VALUE, SYS_HERE(), static_cast<u32>(address), handle);
        return;
    }
    for (u32 i = 0; i < g_conn_count; ++i) {
        if (g_conn[i].handle == handle) {
            if (g_conn[i].address != address) {
                evlog_record_input(ASI_EVLOG_CONN_READDRESSED, SYS_HERE(), handle, 0);
                g_conn[i].address = address;
                g_conn[i].linked = 0;
            }
            return;
        }
    }
    u32 at = g_conn_count;
    if (g_conn_count == ASI_CONN_MAX) {
        at = ASI_CONN_MAX;
        for (u32 i = 0; i < ASI_CONN_MAX; ++i) {
            if (g_conn[i].linked == 0 && (at == ASI_CONN_MAX || g_conn[i].seq < g_conn[at].seq)) {
                at = i;
            }
        }
        if (at == ASI_CONN_MAX) {
            evlog_record_input(ASI_EVLOG_CONN_REPLACED, SYS_HERE(), handle, 1);
            return;  // every entry has its link up: the report is dropped
        }
        evlog_record_input(ASI_EVLOG_CONN_REPLACED, SYS_HERE(), g_conn[at].handle, 0);
    } else {
        ++g_conn_count;
    }
    g_conn[at] = ConnEntry{address, handle, 0, ++g_conn_seq};
}

u16 asi_conn_handle(u64 address) {
    for (u32 i = 0; i < g_conn_count; ++i) {
        if (g_conn[i].address == address) {
            return g_conn[i].handle;
        }
    }
    return 0;
}

u64 asi_conn_address(u16 handle) {
    for (u32 i = 0; i < g_conn_count; ++i) {
        if (g_conn[i].handle == handle) {
            return g_conn[i].address;
        }
    }
    return 0;
}

void asi_conn_drop(u64 address) {
    for (u32 i = 0; i < g_conn_count; ++i) {
        if (g_conn[i].address == address) {
            g_conn[i] = g_conn[--g_conn_count];
            return;
        }
    }
}

void asi_conn_set_linked(u16 handle, u8 linked) {
    for (u32 i = 0; i < g_conn_count; ++i) {
        if (g_conn[i].handle == handle) {
            g_conn[i].linked = linked;
        }
    }
}

u32 asi_conn_count(void) { return g_conn_count; }

void asi_conn_reset(void) {
    g_conn_count = 0;
    g_conn_seq = 0;
}

// ---------------------------------------------------------------------------------------------
// Registration, start and shutdown.

void bt_register_client(AsiRequest *request, AsiCompletionFn completion, const char *name) {
    request->name = name;
    asi_submit(request, completion, register_work);
}

u32 asi_Initialize(const char *name, AsiContext *context, BtEventFn event) {
    bt_port_set_priorities(BT_UART_THREAD_PRIORITY, BT_KIT_THREAD_PRIORITY);
    bt_port_install_os();
    bt_pool_install();
    static BtKitParameters p;
    std::memset(&p, 0, sizeof p);
    p.mode = 3;
    std::snprintf(p.name, sizeof p.name, "%s", name);
    p.roles = 2;
    p.links = 2;
    p.mtu = 512;
    p.timeout_ms = 16000;
    p.security = 1;
    p.ssp = 1;
    bt_handler_list_init();
    bt_handler_register(&context->gap, event, 0, 0);
    asi_sem_take(&context->gap, "asi_Initialize");
    const u32 r = bt_kit_start(&p, asi_app_callback, asi_kit_exception, chip_config_for_kit,
                               &context->gap.kit_handle);
    if (r != 1) {
        fatal(1, r, SYS_HERE());
    }
    return 1;
}

void asi_shutdown(AsiRequest *request, AsiCompletionFn completion) {
    asi_submit(request, completion, shutdown_work);
}

// The GAP events, in the kit's thread: copy, post, give the semaphore back where the event ends
// an operation.
void asi_gap_event(BtHandler *handler, u16 event, u32 value, const void *data) {
    GapCall call{};
    call.event = event;
    call.value = value;
    if (data != nullptr) {
        std::memcpy(&call.device, data, sizeof call.device);
        call.device.name[ASI_NAME_BYTES - 1] = '\0';
    }
    bool release = true;
    MsgCallFn fn = gap_event_run;
    switch (event) {
    case BTKIT_EV_PAIR_DONE:
    case BTKIT_EV_ACCEPT_DONE:
    case BTKIT_EV_UNPAIR_DONE:
        break;
    case BTKIT_EV_AUTH: return;
    case 0x4506: case 0x4507: case 0x4508: case 0x450A: case 0x450B: case 0x450E: {
        KSchedGuard lock;
        give_from_event(handler, event, value);
        return;
    }
    case BTKIT_EV_REJECT_DONE:
    case BTKIT_EV_NAME_RESULT:
        // A refusal's end, a name no operation asked for: nothing more to do.
        if (event == BTKIT_EV_REJECT_DONE && value != 0) {
            evlog_record_input(ASI_EVLOG_GAP_VALUE, SYS_HERE(), event, value);
        }
        {
            KSchedGuard lock;
            give_from_event(handler, event, value);
        }
        return;
    case BTKIT_EV_GAP_READY: fn = gap_ready_run; break;
    case BTKIT_EV_DEVICE_FOUND:
    case BTKIT_EV_PIN_REQUEST:
    case BTKIT_EV_CONNECT_REQUEST:
    case BTKIT_EV_LINK_UP:
    case BTKIT_EV_LINK_DOWN:
        release = false;
        if (value != 0 || data == nullptr) {
            evlog_record_input(ASI_EVLOG_GAP_VALUE, SYS_HERE(), event, value);
            return;
        }
        break;
    case 0x8515: case 0x8516: case 0x8517: return;
    case BTKIT_EV_SHUTDOWN_DONE:
        if (value != 0) {
            evlog_record_input(ASI_EVLOG_GAP_VALUE, SYS_HERE(), event, value);
        }
        break;
    default:
        evlog_record_input(ASI_EVLOG_GAP_UNKNOWN, SYS_HERE(), event, value);
        return;
    }
    {
        KSchedGuard lock;
        post_gap(call, fn);
        if (release) {
            give_from_event(handler, event, value);
        }
    }
}

u64 bt_addr_from_bytes(const u8 *bytes) {
    u64 a = 0;
    for (u32 i = 0; i < 6; ++i) {
        a |= static_cast<u64>(bytes[i]) << (8 * i);
    }
    return a;
}

void bt_addr_to_bytes(u64 address, u8 *bytes) {
    for (u32 i = 0; i < 6; ++i) {
        bytes[i] = static_cast<u8>(address >> (8 * i));
    }
}

void asi_reset_for_tests(void) {
    std::memset(static_cast<void *>(&g_ctx), 0, sizeof g_ctx);
    g_handlers_ready = false;
    asi_conn_reset();
}
