// bluetooth/asi_hsp.cpp
#include "bluetooth/asi_hsp.h"

#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "platform/btkit/btkit.h"
#include "runtime/message.h"
#include "runtime/task.h"

namespace {

struct Hsp {
    BtHandler handler;
    u8 connected;
    u8 created;
    AsiService *service;  // the live connection service, null for none
    AsiRequest *audio;    // the pending audio request
};
Hsp g_hsp;

const BtKitAudioParameters kAudio = {8000, 8000, 0xFFFF, 0x0060, 0xFF, 0xFFFF};

struct HspCall {
    u16 event;
    u32 value;
};

void complete_audio(u32 opened, u16 event, u32 value) {
    AsiRequest *r = g_hsp.audio;
    if (r == nullptr) {
        evlog_record_input(ASI_HSP_EVLOG_VALUE, SYS_HERE(), event, value);
        return;
    }
    g_hsp.audio = nullptr;
    AsiValues v{};
    v.u0 = opened;
    asi_complete(r, 1, &v);
}

void fail_service(void) {
    if (g_hsp.service != nullptr) {
        asi_service_post_error(g_hsp.service, ASI_ERR_FAILED, 0);
    }
}

void event_run(void *payload) {
    const HspCall *c = static_cast<const HspCall *>(payload);
    switch (c->event) {
    case BTKIT_EV_HSP_CONNECTED:
        if (c->value == 0) {
            if (g_hsp.service != nullptr) {
                AsiServiceValues v{};
                v.address = g_hsp.service->address;
                asi_service_post_result(g_hsp.service, 0, &v);
            }
        } else {
            g_hsp.connected = c->value == 22 ? 1 : 0;
            fail_service();
        }
        return;
    case BTKIT_EV_HSP_DISCONNECTED:
        if (c->value != 0 && c->value != 23) {
            evlog_record_input(ASI_HSP_EVLOG_VALUE, SYS_HERE(), c->event, c->value);
        }
        g_hsp.connected = 0;
        return;
    case BTKIT_EV_HSP_AUDIO_OPEN:
        if (c->value == 0 || c->value == 32) {
            complete_audio(1, c->event, c->value);
        } else {
            if (c->value != 7 && c->value != 21 && c->value != 23) {
                evlog_record_input(ASI_HSP_EVLOG_VALUE, SYS_HERE(), c->event, c->value);
            }
            complete_audio(0, c->event, c->value);
        }
        return;
    case BTKIT_EV_HSP_AUDIO_CLOSED:
        if (c->value != 0) {
            evlog_record_input(ASI_HSP_EVLOG_VALUE, SYS_HERE(), c->event, c->value);
        }
        complete_audio(0, c->event, c->value);
        return;
    case BTKIT_EV_HSP_LINK_LOST:
        if (g_hsp.connected != 0) {
            g_hsp.connected = 0;
            fail_service();
        }
        return;
    default: return;
    }
}

void hsp_event(BtHandler *handler, u16 event, u32 value, const void *) {
    bool release = true;
    switch (event) {
    case BTKIT_EV_HSP_CONNECTED:
    case BTKIT_EV_HSP_DISCONNECTED:
    case BTKIT_EV_HSP_AUDIO_OPEN:
    case BTKIT_EV_HSP_AUDIO_CLOSED: break;
    case BTKIT_EV_HSP_LINK_LOST: release = false; break;
    case 0x8900: case 0x8901: case 0x8903: case 0x8904: case 0x8905: return;
    default:
        evlog_record_input(ASI_HSP_EVLOG_VALUE, SYS_HERE(), event, value);
        return;
    }
    KSchedGuard lock;
    auto *c = static_cast<HspCall *>(msg_alloc_call(TASK_BLUETOOTH_MAIN, event_run, sizeof(HspCall)));
    c->event = event;
    c->value = value;
    msg_post(TASK_BLUETOOTH_MAIN);
    if (release) {
        if (ksem_peek(&handler->sem) != 0) {
            evlog_record_input(ASI_EVLOG_NO_REQUEST, SYS_HERE(), event, value);
        } else {
            handler->operation = nullptr;
            ksem_post(&handler->sem);
        }
    }
}

void connect_end(AsiService *s) {
    if (g_hsp.service == s) {
        g_hsp.service = nullptr;
    }
    if (g_hsp.connected != 0) {
        asi_sem_take(&g_hsp.handler, "asiHspAg_Connect_ServiceDestructor");
        asi_kit_answer(&g_hsp.handler,
                       btkit_hsp_disconnect(g_hsp.handler.kit_handle, g_hsp.handler.kit_sub, 0), 0);
    }
}

void connect_start(AsiService *s) {
    if (g_hsp.created == 0 || g_hsp.service != nullptr || g_hsp.connected != 0) {
        asi_service_post_error(s, ASI_ERR_BUSY, 0);
        return;
    }
    s->bound = 1;
    s->end_action = connect_end;
    g_hsp.service = s;
    const u16 h = asi_conn_handle(s->address);
    if (h == 0) {
        evlog_record_input(ASI_EVLOG_NO_HANDLE, SYS_HERE(), 5, 0);
        asi_service_post_error(s, ASI_ERR_FAILED, 0);
        return;
    }
    g_hsp.connected = 1;
    asi_sem_take(&g_hsp.handler, "asiHspAg_CallbackInContextHandler_Connect");
    asi_kit_answer(&g_hsp.handler,
                   btkit_hsp_connect(g_hsp.handler.kit_handle, g_hsp.handler.kit_sub, h, 0), 0);
}

}  // namespace

void asiHspAg_init(void) {
    u32 sub = 0;
    const u32 gap = asi_context()->gap.kit_handle;
    const u32 r = btkit_hsp_create(gap, asiHspAg_kit_callback, &sub, 1);
    if (r != 0) {
        fatal(r, 0, SYS_HERE());
    }
    bt_handler_register(&g_hsp.handler, hsp_event, gap, sub);
    g_hsp.audio = nullptr;
    g_hsp.service = nullptr;
    g_hsp.connected = 0;
    g_hsp.created = 1;
}

void asiHspAg_Finalize(void) {
    if (g_hsp.created == 0) {
        return;
    }
    asi_sem_take(&g_hsp.handler, "asiHspAg_Finalize");
    asi_kit_answer(&g_hsp.handler, btkit_close(g_hsp.handler.kit_sub, 1), 1);
    bt_handler_remove(&g_hsp.handler);
    g_hsp.created = 0;
}

int asiHspAg_kit_callback(u32 kit_handle, u32 kit_sub, u32 event, u32 value, const void *data) {
    if (kit_handle != g_hsp.handler.kit_handle || kit_sub != g_hsp.handler.kit_sub) {
        fatal(kit_handle, kit_sub, SYS_HERE());
    }
    hsp_event(&g_hsp.handler, static_cast<u16>(event), value, data);
    return 1;
}

void asiHspAg_connect(AsiService *service, AsiResultFn result, AsiErrorFn error, u64 address) {
    service->address = address;
    asi_service_begin(service, ASI_SERVICE_PROFILE, result, error, 0, connect_start);
}

void asiHspAg_CallbackInContextHandler_ConnectAudio(AsiRequest *request) {
    asi_take(request);
    if (g_hsp.created == 0) {
        AsiValues v{};
        asi_complete(request, 1, &v);
        return;
    }
    g_hsp.audio = request;
    asi_sem_take(&g_hsp.handler, "asiHspAg_CallbackInContextHandler_ConnectAudio");
    const u32 gap = g_hsp.handler.kit_handle;
    const u32 sub = g_hsp.handler.kit_sub;
    const u32 a = request->flag != 0 ? btkit_hsp_audio_connect(gap, sub, &kAudio, 0)
                                     : btkit_hsp_audio_disconnect(gap, sub, 0);
    asi_kit_answer(&g_hsp.handler, a, 0);
}

void asiHspAg_request_audio(AsiRequest *request, AsiCompletionFn completion, u32 open) {
    request->flag = open;
    asi_submit(request, completion, asiHspAg_CallbackInContextHandler_ConnectAudio);
}

u32 asiHspAg_connected(void) { return g_hsp.connected; }
