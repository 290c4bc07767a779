// tests/api/api_test_resources.cpp
#include "tests/api/api_test_resources.h"

#include <cstring>

#include "api/api_core.h"
#include "api/api_pb.h"
#include "api/coap/coap_resource.h"
#include "hooks/fatal.h"
#include "tests/api/test_bodies.pb.h"

namespace {

CoapResource *g_counter_resource;
u32 g_counter;

int big_get(CoapMessage *request, CoapMessage *response) {
    static u8 body[API_TEST_BIG_BYTES];
    for (u32 i = 0; i < API_TEST_BIG_BYTES; ++i) {
        body[i] = static_cast<u8>(i * 7);
    }
    return api_respond_payload(request, response, body, API_TEST_BIG_BYTES) ? COAP_HANDLER_OK
                                                                           : COAP_HANDLER_ERROR;
}

bool encode_counter(const CoapMessage *request, CoapMessage *response) {
    PbBuffer body{};
    if (!api_pb_encode_value(&body, g_counter)) {
        api_respond_error(response, COAP_INTERNAL_ERROR, "pb_Value encoding error");
        return false;
    }
    const bool ok = api_respond_payload(request, response, body.data,
                                        static_cast<u16>(body.length));
    api_pb_buffer_free(&body);
    return ok;
}

int counter_handler(CoapMessage *request, CoapMessage *response) {
    if (request->code == COAP_POST) {
        api_test_counter_bump();
        response->code = COAP_CHANGED;
        return COAP_HANDLER_OK;
    }
    return encode_counter(request, response) ? COAP_HANDLER_OK : COAP_HANDLER_ERROR;
}

int counter_observe(CoapObserver *, CoapMessage *notification) {
    return encode_counter(nullptr, notification) ? 0 : 1;
}

int party_get(CoapMessage *request, CoapMessage *response) {
    pb_TestTimeParty m = pb_TestTimeParty_init_zero;
    const u8 packed[10] = {0, 0, 0, 0, 7, 8, 9, 24, 5, 6};
    m.has_time = true;
    api_time_from_packed(packed, &m.time);
    ApiPartyRecord party{};
    if (!api_party_from_uri(&party.address, "p25-unit:1234")) {
        fatal(0, 0, SYS_HERE());
    }
    std::strcpy(party.display, "Dispatch");
    PbStringRef display{};
    m.has_party = true;
    api_pb_fill_party(&m.party, &display, &party);
    PbBuffer body{};
    if (!api_pb_encode_alloc(&body, &m, pb_TestTimeParty_fields)) {
        api_respond_error(response, COAP_INTERNAL_ERROR, "pb_TestTimeParty encoding error");
        return COAP_HANDLER_ERROR;
    }
    const bool ok = api_respond_payload(request, response, body.data,
                                        static_cast<u16>(body.length));
    api_pb_buffer_free(&body);
    return ok ? COAP_HANDLER_OK : COAP_HANDLER_ERROR;
}

CoapResource *create(const char *path, u16 methods, CoapHandler handler,
                     CoapObserveCallback observe) {
    const CoapResourceAttributes attrs = {COAP_FORMAT_PROTOBUF, methods, 0};
    CoapResource *r = coap_resource_create(path, "", &attrs, handler, observe,
                                           observe != nullptr ? COAP_NOTIFY_INTERVAL_S : 0);
    if (r == nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    return r;
}

}  // namespace

void api_test_resources_create(void) {
    if (!api_is_started()) {
        fatal(0, 0, SYS_HERE());
    }
    g_counter = 0;
    create("test/big", COAP_METHOD_GET, big_get, nullptr);
    g_counter_resource = create("test/counter", COAP_METHOD_GET | COAP_METHOD_POST,
                                counter_handler, counter_observe);
    create("test/party", COAP_METHOD_GET, party_get, nullptr);
}

void api_test_counter_bump(void) {
    ++g_counter;
    coap_resource_changed(g_counter_resource);
    api_schedule_pump();
}

u32 api_test_counter(void) { return g_counter; }
