// api/api_ident.cpp: the identity group (api_ident.h).
#include "api/api_ident.h"

#include <cstdio>
#include <cstring>

#include "BaseLibrary/text_codec.h"
#include "api/api_core.h"
#include "api/api_encode.h"
#include "api/api_groups.h"
#include "api/api_pb.h"
#include "api/proto/api_system.pb.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "platform/byteorder.h"
#include "radio_hw/plat_sel.h"
#include "runtime/task.h"
#include "storage/config_get.h"
#include "ui/engine/uimsg_api.h"

namespace {

constexpr u32 kAddressMax = 80;

struct Group {
    CoapResource *resource;
    char name[API_IDENT_NAME_MAX + 1];
    u32 type;
};
Group g{};

// A text field of a message copy: at most room bytes, up to its terminator.
void set_name(const u8 *message, u32 offset, u32 room) {
    char field[API_IDENT_NAME_MAX + 2] = {};
    const u32 n = room < sizeof field - 1 ? room : static_cast<u32>(sizeof field - 1);
    std::memcpy(field, message + offset, n);
    str_utf8_lcpy(g.name, field, sizeof g.name);
}

void changed(void) {
    if (g.resource == nullptr) {
        return;
    }
    const u32 r = coap_resource_changed(g.resource);
    if (r != COAP_OK) {
        evlog_record(API_EVLOG_IDENT_CHANGED, SYS_HERE(), r, 0);
    }
    api_schedule_pump();
}

void channel_display_call(void *p) { api_ident_on_channel_display(static_cast<const u8 *>(p)); }
void identity_report_call(void *p) { api_ident_on_identity_report(static_cast<const u8 *>(p)); }

}  // namespace

void api_ident_create(void) {
    if (g.resource != nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    g.resource = api_create_pb_resource("identity/v0", COAP_METHOD_GET, true, api_ident_handler,
                                        api_ident_observe);
    g.name[0] = 0;
    g.type = API_IDENT_TYPE_NONE;
}

void api_ident_event(const TaskMessage *message) {
    if (message->id == uimsg_1c18::ID) {
        api_repost_copy(message, uimsg_1c18::BYTES, channel_display_call);
    } else if (message->id == uimsg_1d4b::ID) {
        api_repost_copy(message, uimsg_1d4b::BYTES, identity_report_call);
    }
}

void api_ident_on_channel_display(const u8 *message) {
    set_name(message, uimsg_1c18::MENU_TEXT, uimsg_1c18::MENU_TEXT_ROOM);
    changed();
}

void api_ident_on_identity_report(const u8 *message) {
    if (message[uimsg_1d4b::FLAG_A] == 0 && message[uimsg_1d4b::FLAG_B] == 0) {
        return;
    }
    set_name(message, uimsg_1d4b::NAME, uimsg_1d4b::NAME_ROOM);
    g.type = be32_get(message + uimsg_1d4b::TYPE);
    changed();
}

int api_ident_get(const CoapMessage *request, CoapMessage *response, u16 selection) {
    char unit[API_IDENT_UNIT_MAX + 1] = {};
    cfg_selection_unit_text(selection, unit, sizeof unit);
    const u32 scheme = api_item_status(selection);
    char address[kAddressMax + 1];
    if (scheme == API_IDENT_SCHEME_DMR) {
        std::snprintf(address, sizeof address, "dmr-unit:%s", unit);
    } else if (scheme == API_IDENT_SCHEME_MPT) {
        std::snprintf(address, sizeof address, "mpt-unit:%s", unit);
    } else {
        response->code = COAP_CONTENT;
        return COAP_HANDLER_OK;
    }
    pb_Identity body = pb_Identity_init_zero;
    body.unit_address.funcs.encode = api_pb_encode_cstring_cb;
    body.unit_address.arg = address;
    if (g.name[0] != 0) {
        body.identity_name.funcs.encode = api_pb_encode_cstring_cb;
        body.identity_name.arg = g.name;
        if (g.type <= 4) {
            body.has_identity_type = true;
            body.identity_type = g.type;
        }
    }
    return api_respond_encoded(request, response, "pb_Identity", &body, pb_Identity_fields,
                               API_EVLOG_IDENT_ENCODE);
}

int api_ident_handler(CoapMessage *request, CoapMessage *response) {
    if (!api_is_started() || g.resource == nullptr || request->code != COAP_GET) {
        fatal(request->code, 0, SYS_HERE());
    }
    return api_ident_get(request, response, plat_get_active_sel_id());
}

int api_ident_observe(CoapObserver *, CoapMessage *notification) {
    if (!api_is_started() || g.resource == nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    return api_ident_get(nullptr, notification, plat_get_active_sel_id());
}

const char *api_ident_name(void) { return g.name; }
u32 api_ident_type(void) { return g.type; }
void api_ident_test_reset(void) { g = Group{}; }
