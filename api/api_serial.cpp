// api/api_serial.cpp: the serial group (api_serial.h).
#include "api/api_serial.h"

#include <cstring>
#include <iterator>

#include "api/api_core.h"
#include "api/api_encode.h"
#include "api/api_groups.h"
#include "api/api_pb.h"
#include "api/proto/api_system.pb.h"
#include "hooks/fatal.h"
#include "ports/port.h"
#include "runtime/task.h"

namespace {

constexpr u32 kUarts = PORTMGR_SNAPSHOT_ENTRIES;
constexpr u32 kNameLength = 3;
constexpr const char *kListNames[kUarts] = {"ACC", "AUX", "IOP"};
struct NameEntry {
    const char *name;
    u32 id;
};
constexpr NameEntry kNames[] = {{"ACC", 4}, {"MIC", 0}, {"AUX", 1}, {"IOP", 2}};
constexpr u32 kBauds[] = {1200, 2400, 4800, 9600, 14400, 19200, 28800, 115200,
                          38400, 56000, 230400, 460800};
constexpr u32 kSupportedBauds[] = {1200, 2400, 4800, 9600, 14400, 19200, 28800, 38400, 115200};
constexpr u32 kFlowControls[] = {1, 2, 3};

constexpr s32 kFlowNone = 1, kFlowSoftware = 2, kFlowHardware = 3;

struct Group {
    CoapResource *resource;
    PortSnapshotEntry offers[kUarts];
    u8 pairing_requested[kUarts];
    PortBridge bridges[kUarts];
};
Group g{};

struct NumberArray {
    const u32 *values;
    u32 count;
};

bool encode_numbers(pb_ostream_t *stream, const pb_field_t *field, void *const *arg) {
    const auto *a = static_cast<const NumberArray *>(*arg);
    for (u32 i = 0; i < a->count; ++i) {
        if (!pb_encode_tag_for_field(stream, field) || !pb_encode_varint(stream, a->values[i])) {
            return false;
        }
    }
    return true;
}

bool encode_port_names(pb_ostream_t *stream, const pb_field_t *field, void *const *) {
    for (u32 p = 0; p < kUarts; ++p) {
        if (g.offers[p].net_port == PORTMGR_NO_PORT) {
            continue;
        }
        if (!pb_encode_tag_for_field(stream, field) ||
            !pb_encode_string(stream, reinterpret_cast<const pb_byte_t *>(kListNames[p]),
                              kNameLength)) {
            return false;
        }
    }
    return true;
}

void offers_call(void *payload) {
    std::memcpy(g.offers, payload, sizeof g.offers);
}

// The port a request's "port=" names, when the port manager offers it; PORTMGR_NO_PORT else.
u32 offered_port(const CoapMessage *request) {
    u16 length = 0;
    const u8 *name = coap_find_query(request, "port=", &length);
    if (name == nullptr) {
        return PORTMGR_NO_PORT;
    }
    const u32 port =
        api_serial_port_of_id(api_serial_id_of_name(reinterpret_cast<const char *>(name), length));
    if (port >= kUarts || g.offers[port].net_port == PORTMGR_NO_PORT) {
        return PORTMGR_NO_PORT;
    }
    return port;
}

bool has_port_query(const CoapMessage *request) {
    u16 length = 0;
    return coap_find_query(request, "port=", &length) != nullptr;
}

int not_available(CoapMessage *response) {
    api_respond_error(response, COAP_NOT_FOUND, "port not available");
    return COAP_HANDLER_ERROR;
}

int list_ports(CoapMessage *response) {
    pb_SerialPorts body = pb_SerialPorts_init_zero;
    body.port_names.funcs.encode = encode_port_names;
    return api_respond_encoded(nullptr, response, "pb_SerialPorts", &body, pb_SerialPorts_fields,
                               API_EVLOG_SERIAL_ENCODE);
}

int port_info(const CoapMessage *request, CoapMessage *response) {
    if (!coap_has_query(request->options) || !has_port_query(request)) {
        api_respond_error(response, COAP_BAD_REQUEST, "Valid port is required");
        return COAP_HANDLER_ERROR;
    }
    const u32 port = offered_port(request);
    if (port == PORTMGR_NO_PORT) {
        return not_available(response);
    }
    PortConfig cfg{};
    port_get_config(portmgr_port_handle(port), &cfg);
    NumberArray bauds{kSupportedBauds, static_cast<u32>(std::size(kSupportedBauds))};
    NumberArray flows{kFlowControls, static_cast<u32>(std::size(kFlowControls))};
    pb_SerialPortInfo body = pb_SerialPortInfo_init_zero;
    body.has_network_port = true;
    body.network_port = g.offers[port].tcp_port;
    body.supported_baud_rates.funcs.encode = encode_numbers;
    body.supported_baud_rates.arg = &bauds;
    body.has_baud_rate = true;
    body.baud_rate = api_serial_baud_of_code(cfg.baud_code);
    body.supported_flow_controls.funcs.encode = encode_numbers;
    body.supported_flow_controls.arg = &flows;
    body.has_flow_control = true;
    body.flow_control = cfg.mode == 0 ? kFlowNone
                        : cfg.mode == 1 ? kFlowSoftware
                        : cfg.mode == 2 ? kFlowHardware
                                        : 0;
    if (body.flow_control == kFlowSoftware) {
        body.has_xon_char = body.has_xoff_char = true;
        body.xon_char = cfg.xon;
        body.xoff_char = cfg.xoff;
    }
    return api_respond_encoded(nullptr, response, "pb_SerialPortInfo", &body,
                               pb_SerialPortInfo_fields, API_EVLOG_SERIAL_ENCODE);
}

bool decode_settings(const CoapMessage *request, SerialPortSettings *s) {
    if (request->payload == nullptr || request->payload_length == 0) {
        return false;
    }
    *s = SerialPortSettings_init_zero;
    pb_istream_t in = pb_istream_from_buffer(request->payload, request->payload_length);
    if (!pb_decode(&in, SerialPortSettings_fields, s)) {
        return false;
    }
    if (s->has_f5 || s->has_f6 || s->has_f7 || s->has_f8 || s->has_f9) {
        return false;
    }
    if (!s->has_baud_rate || s->baud_rate > API_SERIAL_BAUD_MAX || !s->has_flow_control ||
        s->flow_control == 0) {
        return false;
    }
    return s->flow_control != static_cast<u32>(kFlowSoftware) || (s->has_xon_char && s->has_xoff_char);
}

int set_port(const CoapMessage *request, CoapMessage *response) {
    const u32 port = offered_port(request);
    if (port == PORTMGR_NO_PORT) {
        return not_available(response);
    }
    SerialPortSettings s;
    if (!decode_settings(request, &s)) {
        api_respond_error(response, COAP_BAD_REQUEST, "Decode serial port settings error");
        return COAP_HANDLER_ERROR;
    }
    const PortSnapshotEntry &offer = g.offers[port];
    if (g.pairing_requested[port] == 0) {
        g.pairing_requested[port] = 1;
        portmgr_post_bridge(offer.net_port, port, offer.service, &PORTMGR_BRIDGE_OPS,
                            &g.bridges[port]);
    }
    if (portmgr_port_serves(offer.service, port) == 0) {
        return COAP_HANDLER_POSTPONE;
    }
    PortHandle *handle = portmgr_port_handle(port);
    PortConfig cfg{};
    port_get_config(handle, &cfg);
    cfg.baud_code = api_serial_code_of_baud(s.baud_rate);
    const u32 flow = s.flow_control;
    cfg.mode = flow == 2 ? 1u : flow == 3 ? 2u : 0u;  // above 3: none
    if (flow == 2) {
        cfg.xon = static_cast<u8>(s.xon_char & 0xFFu);
        cfg.xoff = static_cast<u8>(s.xoff_char & 0xFFu);
    }
    port_set_config(handle, &cfg);
    response->code = COAP_CHANGED;
    return COAP_HANDLER_OK;
}

}  // namespace

u32 api_serial_id_of_name(const char *name, u32 length) {
    const u32 n = length < kNameLength ? length : kNameLength;
    if (n == 0) {
        return API_SERIAL_NO_ID;
    }
    for (const NameEntry &e : kNames) {
        if (std::memcmp(name, e.name, n) == 0) {
            return e.id;
        }
    }
    return API_SERIAL_NO_ID;
}

u32 api_serial_port_of_id(u32 id) {
    switch (id) {
    case 0:
    case 4:
        return 0;
    case 1:
        return 1;
    case 2:
        return 2;
    default:
        return PORTMGR_NO_PORT;
    }
}

u32 api_serial_baud_of_code(u32 code) {
    return code < std::size(kBauds) ? kBauds[code] : 115200u;
}

u32 api_serial_code_of_baud(u32 baud) {
    static constexpr struct {
        u32 up_to;
        u32 code;
    } kSteps[] = {{1200, 0}, {2400, 1}, {4800, 2}, {9600, 3}, {14400, 4},
                  {19200, 5}, {28800, 6}, {38400, 8}};
    for (const auto &s : kSteps) {
        if (baud <= s.up_to) {
            return s.code;
        }
    }
    return 7;
}

void api_serial_create(void) {
    if (g.resource != nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    std::memset(g.pairing_requested, 0, sizeof g.pairing_requested);
    for (PortSnapshotEntry &e : g.offers) {
        e = PortSnapshotEntry{PORTMGR_SERVICE_NONE, PORTMGR_NO_PORT, 0};
    }
    portmgr_set_listener(api_serial_offers);
    g.resource = api_create_pb_resource("serial/v0", COAP_METHOD_GET | COAP_METHOD_PUT, false,
                                        api_serial_handler, nullptr);
}

void api_serial_offers(const PortSnapshotEntry *snapshot) {
    void *payload = msg_alloc_call(TASK_PERS, offers_call, sizeof g.offers);
    std::memcpy(payload, snapshot, sizeof g.offers);
    msg_post(TASK_PERS);
}

int api_serial_handler(CoapMessage *request, CoapMessage *response) {
    if (!api_is_started() || g.resource == nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    switch (request->code) {
    case COAP_GET:
        return coap_has_query(request->options) ? port_info(request, response)
                                                : list_ports(response);
    case COAP_PUT:
        return set_port(request, response);
    default:
        fatal(request->code, 0, SYS_HERE());
    }
}

const PortSnapshotEntry *api_serial_offer(u32 port) { return &g.offers[port]; }

void api_serial_test_reset(void) { g = Group{}; }
