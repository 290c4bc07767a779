// api/api_io.cpp: the I/O group (see api_io.h).
#include "api/api_io.h"

#include <cstring>

#include "api/api_core.h"
#include "api/api_encode.h"
#include "api/api_groups.h"
#include "api/api_pb.h"
#include "board/ioline.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "lines/ioline_func.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "storage/config_db.h"
#include "storage/config_read.h"
#include "storage/db_image.h"

namespace {

struct Pin {
    const char *name;
    u32 line_id;  // system line id
};
constexpr Pin kPins[API_IO_PINS] = {
    {"AUX_GPI1", 22},  {"AUX_GPI2", 23},  {"AUX_GPI3", 24},  {"AUX_GPIO4", 25},
    {"AUX_GPIO5", 26}, {"AUX_GPIO6", 27}, {"AUX_GPIO7", 28}, {"IOP_GPIO1", 29},
    {"IOP_GPIO2", 30}, {"IOP_GPIO3", 31}, {"IOP_GPIO4", 32}, {"IOP_GPIO5", 33},
    {"IOP_GPIO6", 34}, {"IOP_GPIO7", 35},
};

struct Group {
    CoapResource *resource;
    u32 direction[API_IO_PINS];  // 0 not configured, 1 input, 2 output, others as configured
};
Group g{};

constexpr char kPinQuery[] = "pin=";
constexpr char kTypeQuery[] = "type=";

// The value of the first Uri-Query that starts with prefix; found with an empty value too.
bool query_value(const CoapOption *options, const char *prefix, const u8 **value, u16 *length) {
    const u16 n = static_cast<u16>(std::strlen(prefix));
    for (const CoapOption *o = options; o != nullptr; o = o->next) {
        if (o->number == COAP_OPT_URI_QUERY && o->length >= n &&
            std::memcmp(o->value, prefix, n) == 0) {
            *value = o->value + n;
            *length = static_cast<u16>(o->length - n);
            return true;
        }
    }
    *value = nullptr;
    *length = 0;
    return false;
}

int pin_index(u32 line_id) {
    for (u32 i = 0; i < API_IO_PINS; ++i) {
        if (kPins[i].line_id == line_id) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

u32 reported_direction(u32 configured) {
    switch (configured) {
    case 0: return 1;
    case API_IO_INPUT: return 2;
    case API_IO_OUTPUT: return 3;
    default: return 0;
    }
}

void read_directions(void) {
    if (!db_is_open(1)) {
        return;
    }
    const u16 count = db_record_count(nullptr, db_field_id(1, API_IO_RECORD & 0xFF, 0xFF));
    for (u16 i = 0; i < count; ++i) {
        const u32 id = db_read_field(nullptr, API_IO_FIELD_LINE, i, 0, 16, false, false) & 0xFFFFu;
        const u32 dir =
            db_read_field(nullptr, API_IO_FIELD_DIRECTION, i, 0, 16, false, false) & 0xFFFFu;
        const int at = pin_index(id);
        if (at >= 0) {
            g.direction[at] = dir;
        }
    }
}

int respond(CoapMessage *response, const char *type, const void *body, const pb_msgdesc_t *fields) {
    return api_respond_encoded(nullptr, response, type, body, fields, API_EVLOG_IO_ENCODE);
}

// Which pins a list carries: all, or those of one configured direction.
struct ListFilter {
    bool all;
    u32 direction;
};

bool encode_names(pb_ostream_t *stream, const pb_field_t *field, void *const *arg) {
    const ListFilter *f = static_cast<const ListFilter *>(*arg);
    for (u32 i = 0; i < API_IO_PINS; ++i) {
        if (!f->all && g.direction[i] != f->direction) {
            continue;
        }
        const char *name = kPins[i].name;
        if (!pb_encode_tag_for_field(stream, field) ||
            !pb_encode_string(stream, reinterpret_cast<const pb_byte_t *>(name), std::strlen(name))) {
            return false;
        }
    }
    return true;
}

int respond_list(CoapMessage *response, ListFilter filter) {
    pb_IOList body = pb_IOList_init_zero;
    body.pin_names.funcs.encode = encode_names;
    body.pin_names.arg = &filter;
    return respond(response, "pb_IOList", &body, pb_IOList_fields);
}

int respond_status(CoapMessage *response, u32 at) {
    const u32 line = ioline_from_sys_line_id(kPins[at].line_id);
    PbStringRef name{kPins[at].name, static_cast<u32>(std::strlen(kPins[at].name))};
    pb_IOStatus body = pb_IOStatus_init_zero;
    body.has_active = true;
    body.active = ioline_read(line) == 1;
    body.has_change_count = true;
    body.change_count = ioline_change_count(kPins[at].line_id);
    body.pin_name.funcs.encode = api_pb_encode_string_cb;
    body.pin_name.arg = &name;
    body.has_direction = true;
    body.direction = reported_direction(g.direction[at]);
    return respond(response, "pb_IOStatus", &body, pb_IOStatus_fields);
}

// A pin's table index from the pin= value of options, -1 when absent or unknown.
int pin_of(const CoapOption *options) {
    const u8 *value = nullptr;
    u16 length = 0;
    if (!query_value(options, kPinQuery, &value, &length)) {
        return -1;
    }
    return pin_index(api_io_line_of(value, length));
}

int io_get(CoapMessage *request, CoapMessage *response) {
    const u8 *value = nullptr;
    u16 length = 0;
    if (query_value(request->options, kPinQuery, &value, &length)) {
        const int at = pin_index(api_io_line_of(value, length));
        if (at < 0) {
            api_respond_error(response, COAP_NOT_FOUND, "No line Map for this sysLineId");
            return COAP_HANDLER_OK;
        }
        return respond_status(response, static_cast<u32>(at));
    }
    if (coap_has_observe(request->options)) {
        api_respond_error(response, COAP_BAD_REQUEST, "Observing GPIO lines are not supported");
        return COAP_HANDLER_OK;
    }
    if (query_value(request->options, kTypeQuery, &value, &length)) {
        // The value selects by its own length: a prefix (and an empty value) matches OUTPUT first.
        if (length <= 6 && std::memcmp(value, "OUTPUT", length) == 0) {
            return respond_list(response, {false, API_IO_OUTPUT});
        }
        if (length <= 5 && std::memcmp(value, "INPUT", length) == 0) {
            return respond_list(response, {false, API_IO_INPUT});
        }
        api_respond_error(response, COAP_BAD_REQUEST, "Undef direction in query");
        return COAP_HANDLER_OK;
    }
    if (coap_has_query(request->options)) {
        api_respond_error(response, COAP_BAD_REQUEST, "Req should not contain URI queries");
        return COAP_HANDLER_OK;
    }
    return respond_list(response, {true, 0});
}

int io_drive(CoapMessage *request, CoapMessage *response, bool set) {
    const u8 *value = nullptr;
    u16 length = 0;
    if (!query_value(request->options, kPinQuery, &value, &length) || length == 0) {
        api_respond_error(response, COAP_BAD_REQUEST, "No pin supplied");
        return COAP_HANDLER_OK;
    }
    const u32 id = api_io_line_of(value, length);
    if (pin_index(id) < 0) {
        api_respond_error(response, COAP_NOT_FOUND,
                          set ? "Line to set not found from ID" : "Line to clear not found from ID");
        return COAP_HANDLER_OK;
    }
    const u32 line = ioline_from_sys_line_id(id);
    const u32 before = ioline_output_active(line);
    if (ioline_set_output(line, set ? 1 : 0) != 0) {
        api_respond_error(response, COAP_SERVICE_UNAVAILABLE,
                          set ? "Setting IO state Error" : "Clearing IO state Error");
        return COAP_HANDLER_OK;
    }
    if (ioline_output_active(line) != before) {
        ioline_note_change(id);  // the listener tells the observers
    }
    response->code = set ? COAP_CHANGED : COAP_DELETED;
    return COAP_HANDLER_OK;
}

}  // namespace

u32 api_io_line_of(const u8 *name, u32 length) {
    for (const Pin &p : kPins) {
        if (std::strlen(p.name) == length && std::memcmp(p.name, name, length) == 0) {
            return p.line_id;
        }
    }
    return 0;
}

u32 api_io_direction_at(u32 index) { return index < API_IO_PINS ? g.direction[index] : 0; }

void api_io_create(void) {
    if (g.resource != nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    const CoapResourceAttributes attributes{
        COAP_FORMAT_PROTOBUF, COAP_METHOD_GET | COAP_METHOD_PUT | COAP_METHOD_DELETE, 0};
    g.resource = coap_resource_create("io/v0", nullptr, &attributes, api_io_handler,
                                      api_io_observe, COAP_NOTIFY_INTERVAL_S);
    if (g.resource == nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    ioline_set_change_callback(api_io_line_changed);
    read_directions();
}

int api_io_handler(CoapMessage *request, CoapMessage *response) {
    if (request->code == COAP_GET) {
        return io_get(request, response);
    }
    return io_drive(request, response, request->code == COAP_PUT);
}

int api_io_observe(CoapObserver *observer, CoapMessage *notification) {
    const int at = pin_of(observer->options);
    if (at < 0) {
        api_respond_error(notification, COAP_NOT_FOUND, "No line Map for this sysLineId");
        return COAP_HANDLER_OK;
    }
    return respond_status(notification, static_cast<u32>(at));
}

void api_io_line_changed(void) {
    msg_post_call(TASK_PERS, [](void *) { api_io_notify(); });
}

void api_io_notify(void) {
    if (g.resource == nullptr) {
        return;
    }
    // The observers are network peers: a notification that cannot be started is recorded, and
    // the next change or the periodic one tells them.
    const u32 r = coap_resource_changed(g.resource);
    if (r != COAP_OK) {
        evlog_record_input(API_EVLOG_IO_NOTIFY, SYS_HERE(), r, 0);
    }
    api_schedule_pump();
}

void api_io_test_reset(void) { g = Group{}; }
