// tests/api/coap_parse_fuzz.cpp: any datagram through the CoAP decoder, the option readers
// (Observe, Block2, queries, decimals) and the server's whole receive path with an observable
// resource. An accepted message encodes back to the same bytes (an empty message to its 4-byte
// head), and after every input the heap holds what it held before.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "api/coap/coap.h"
#include "api/coap/coap_resource.h"
#include "hooks/heap.h"
#include "tests/support/boot_ladder.h"

namespace {

std::vector<u8> g_sent;
bool capture(u8, const CoapPacket *p) {
    g_sent.assign(p->data, p->data + p->size);
    return true;
}

int handler(CoapMessage *request, CoapMessage *response) {
    u16 n = 0;
    const u8 *v = coap_find_query(request, "n=", &n);
    u32 value = 0;
    if (v != nullptr && !coap_parse_decimal(v, n, &value)) {
        response->code = COAP_BAD_REQUEST;
        return COAP_HANDLER_ERROR;
    }
    static u8 body[1500];
    const u32 r = coap_set_block_payload(request, response, body, sizeof body, true);
    if (r != COAP_OK) {
        response->code = coap_result_to_code(r);
        return COAP_HANDLER_ERROR;
    }
    return value == 7 ? COAP_HANDLER_POSTPONE : COAP_HANDLER_OK;
}

int observe(CoapObserver *, CoapMessage *) { return 0; }

u32 live_blocks() {
    MemHeapStats s{};
    mem_heap_stats(&s);
    return s.live_blocks;
}

CoapInterface *g_itf;

void setup_layer() {
    coap_test_reset();
    g_itf = coap_interface_alloc();
    g_itf->in_use = true;
    g_itf->socket_id = 1;
    g_itf->local = coap_endpoint_ipv4(0x0A4D0002, 5683);
    g_itf->send = capture;
    coap_set_observer_limits(30, 100);
    const CoapResourceAttributes attrs = {COAP_FORMAT_PROTOBUF, 0x1E, 0};
    coap_resource_create("a", "", &attrs, handler, observe, 15);
    coap_resource_create("b/c", "", &attrs, handler, nullptr, 0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    boot_ladder_up(BootRung::TASKS);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 0xFFFF) {
        return 0;
    }
    const u32 before = live_blocks();
    CoapMessage *m = nullptr;
    if (coap_parse(data, static_cast<u16>(size), &m) == COAP_PARSE_SUCCESS) {
        bool present = false;
        u32 value = 0;
        if (coap_get_observe_option(m, &present, &value) == COAP_OK && value > 0xFFFFFF) {
            std::abort();
        }
        u32 number = 0, szx = 0;
        bool more = false;
        if (coap_parse_block_option(m, COAP_OPT_BLOCK2, &number, &more, &szx) == COAP_OK &&
            szx > 6) {
            std::abort();
        }
        setup_layer();
        const CoapEndpoint to = coap_endpoint_ipv4(0x0A4D0001, 1);
        g_sent.clear();
        if (coap_send_message(m, 1, &to) != COAP_OK) {
            std::abort();
        }
        const bool empty = m->code == 0;
        const size_t want = empty ? 4 : size;
        if (g_sent.size() != want || std::memcmp(g_sent.data() + (empty ? 1 : 0),
                                                 data + (empty ? 1 : 0), want - (empty ? 1 : 0)) != 0) {
            std::abort();
        }
        coap_free_message(m);
    }
    // The server's receive path, then a few processing steps.
    setup_layer();
    const u32 with_layer = live_blocks();
    CoapPacket p{};
    p.data = data;
    p.size = static_cast<u16>(size);
    p.sender = coap_endpoint_ipv4(0x0A4D0001, 40000);
    p.receiver = g_itf->local;
    coap_receive(1, &p);
    for (int i = 0; i < 8; ++i) {
        coap_work();
    }
    (void)with_layer;
    coap_test_reset();
    if (live_blocks() != before) {
        std::abort();
    }
    return 0;
}
