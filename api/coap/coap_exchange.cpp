// api/coap/coap_exchange.cpp: the handling of received datagrams, the exchanges
// (CoapInteraction) that answer requests, retransmission, and the processing step.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "BaseLibrary/random.h"
#include "api/coap/coap.h"
#include "api/coap/coap_resource.h"
#include "hooks/evlog.h"
#include "hooks/heap.h"
#include "runtime/timer.h"

namespace {

CoapInteraction *g_head;

bool is_request(u32 code) { return code >= COAP_GET && code <= COAP_DELETE; }

// A code of the request class (0.01 to 0.31) that names no method this layer knows.
bool is_unknown_method(u32 code) { return code > COAP_DELETE && code < 0x20; }

// A datagram that does not parse: a confirmable one whose header can be read (four bytes,
// version 1) is rejected with a reset of its message id, so the peer stops retransmitting it; a
// message of another version, one too short for a header and one the layer lacked the memory
// to take are dropped without a word.
void reject_malformed(u8 interface_id, const CoapPacket *packet, u32 parse_result) {
    if (parse_result == COAP_PARSE_INTERNAL_ERROR || packet->size < 4) {
        return;
    }
    const u8 *d = packet->data;
    if ((d[0] >> 6) != 1 || ((d[0] >> 4) & 3) != COAP_TYPE_CON) {
        return;
    }
    const u16 message_id = static_cast<u16>(d[2] << 8 | d[3]);
    const u32 r = coap_send_reset(message_id, interface_id, &packet->sender);
    if (r != COAP_OK) {
        evlog_record(COAP_EVLOG_REPLY, __builtin_return_address(0), message_id, r);
    }
}

// Options a request may carry that the layer accepts; any other odd (critical) option is refused.
bool critical_known(u16 number) {
    switch (number) {
    case COAP_OPT_URI_HOST:
    case COAP_OPT_ETAG:
    case COAP_OPT_URI_PORT:
    case COAP_OPT_URI_PATH:
    case COAP_OPT_CONTENT_FORMAT:
    case COAP_OPT_URI_QUERY:
    case COAP_OPT_BLOCK2:
    case COAP_OPT_BLOCK1:
        return true;
    default:
        return (number & 1) == 0;
    }
}

void reply(u32 type, u32 code, u16 message_id, const CoapMessage *token_from, u8 interface_id,
           const CoapEndpoint *to) {
    const u32 r = coap_send_reply(type, code, message_id, token_from, interface_id, to);
    if (r != COAP_OK) {
        evlog_record(COAP_EVLOG_REPLY, __builtin_return_address(0), message_id, r);
    }
}

void record_peer(const CoapMessage *m, const CoapEndpoint *sender, u32 peer) {
    for (CoapInteraction *i = g_head; i != nullptr; i = i->next) {
        if (i->response != nullptr && i->response->message_id == m->message_id &&
            coap_endpoint_equal(&i->remote, sender)) {
            i->peer = peer;
            if (peer == COAP_PEER_ACK && i->state == COAP_STATE_NOTIFY_SENT) {
                i->state = COAP_STATE_NOTIFY_ACKED;
            }
            return;
        }
    }
}

void unlink(CoapInteraction *interaction) {
    for (CoapInteraction **at = &g_head; *at != nullptr; at = &(*at)->next) {
        if (*at == interaction) {
            *at = interaction->next;
            break;
        }
    }
    interaction->next = nullptr;
}

// A duplicate of a request that has an exchange already: answered as the first copy was, and
// never handed to the handler again.
void answer_duplicate(CoapInteraction *i, const CoapMessage *copy) {
    if (copy->type != COAP_TYPE_CON) {
        return;
    }
    if (i->state == COAP_STATE_POSTPONED) {
        reply(COAP_TYPE_ACK, COAP_CODE_EMPTY, copy->message_id, nullptr, i->interface_id,
              &i->remote);
        return;
    }
    if (i->state != COAP_STATE_ANSWERED || i->response == nullptr) {
        return;  // the handler has not answered yet: the answer is still to come
    }
    if (i->response->type == COAP_TYPE_ACK) {
        // The piggybacked response was lost: the same response again.
        const u32 r = coap_send_message(i->response, i->interface_id, &i->remote);
        if (r != COAP_OK) {
            evlog_record(COAP_EVLOG_SEND, __builtin_return_address(0), i->response->message_id, r);
        }
    } else if (i->response->type == COAP_TYPE_CON) {
        // A separate response: the empty ACK of the request was lost.
        reply(COAP_TYPE_ACK, COAP_CODE_EMPTY, copy->message_id, nullptr, i->interface_id,
              &i->remote);
    }
}

u32 server_request(u8 interface_id, const CoapEndpoint *sender, CoapMessage *request,
                   CoapResource *resource) {
    u32 same_endpoint = 0;
    u32 total = 0;
    for (CoapInteraction *i = g_head; i != nullptr; i = i->next) {
        if (i->role != COAP_ROLE_ANSWER) {
            continue;
        }
        ++total;
        if (!coap_endpoint_equal(&i->remote, sender)) {
            continue;
        }
        ++same_endpoint;
        if (i->interface_id == interface_id && i->request != nullptr &&
            i->request->message_id == request->message_id) {
            answer_duplicate(i, request);
            coap_free_message(request);
            return COAP_ERR_EXISTING;
        }
    }
    if (same_endpoint >= coap_limit_per_endpoint() || total >= coap_limit_total()) {
        coap_free_message(request);
        return COAP_ERR_CAPABILITY_REACHED;
    }
    auto *i = static_cast<CoapInteraction *>(mem_calloc(1, sizeof(CoapInteraction)));
    i->role = COAP_ROLE_ANSWER;
    i->state = COAP_STATE_RECEIVED;
    i->interface_id = interface_id;
    i->remote = *sender;
    i->resource = resource;
    i->request = request;
    coap_interaction_append(i);
    return COAP_OK;
}

// The type and message id of an answer to the interaction's request.
void set_answer_type(CoapInteraction *i, CoapMessage *response) {
    if (i->request->type == COAP_TYPE_CON) {
        if (i->request_acked == 0) {
            response->type = COAP_TYPE_ACK;
            response->message_id = i->request->message_id;
        } else {
            response->type = COAP_TYPE_CON;
            response->message_id = coap_next_message_id();
        }
    } else {
        response->type = COAP_TYPE_NON;
    }
}

bool server_step(CoapInteraction *i);

bool run_handler(CoapInteraction *i) {
    if (i->resource == nullptr || i->resource->handler == nullptr) {
        coap_respond_error_text(i, COAP_NOT_FOUND, "Resource does not exist");
        return false;
    }
    const u32 mask = i->resource->attributes.method_mask;
    if (((mask >> i->request->code) & 1u) == 0) {
        coap_respond_error_text(i, COAP_METHOD_NOT_ALLOWED,
                                "Resource does not allow this request method, flags:0x%x", mask);
        return false;
    }
    if (i->response == nullptr) {
        i->response = coap_new_response(i->request, 0, COAP_RESPONSE_CAPACITY);
        if (i->response == nullptr) {
            coap_respond_error_text(i, COAP_SERVICE_UNAVAILABLE, "Server OOM");
            return false;
        }
    }
    const CoapHandler handler = i->resource->handler;
    const int result = handler(i->request, i->response);
    const u64 now = sys_time_ms();
    if (result == COAP_HANDLER_POSTPONE) {
        if (i->request->type == COAP_TYPE_CON && i->request_acked == 0) {
            const u32 r = coap_send_empty_ack(i->request->message_id, i->interface_id, &i->remote);
            if (r != COAP_OK) {
                coap_respond_error_text(i, COAP_INTERNAL_ERROR, "Empty Ack failed:%u", r);
                return false;
            }
            i->request_acked = 1;
            i->state = COAP_STATE_POSTPONED;
            i->not_before_ms = now + COAP_POSTPONE_RETRY_MS;
            return true;
        }
        const u64 elapsed = now - i->request->time_ms;
        if (elapsed > COAP_POSTPONE_LIMIT_MS) {
            coap_respond_error_text(i, COAP_SERVICE_UNAVAILABLE, "Timeout postponed:%lu",
                                    static_cast<unsigned long>(elapsed));
            return false;
        }
        i->not_before_ms = now + COAP_POSTPONE_RETRY_MS;
        return true;
    }
    if (result != COAP_HANDLER_OK && i->response->code == 0) {
        coap_respond_error_text(i, COAP_INTERNAL_ERROR, "Undefined error (%08x)",
                                coap_site_id(reinterpret_cast<const void *>(handler)));
        return false;
    }
    if (i->response->code == 0) {
        i->response->code = COAP_CONTENT;
    }
    set_answer_type(i, i->response);
    if (i->request->code == COAP_GET && i->response->code == COAP_CONTENT &&
        coap_has_observe(i->request->options)) {
        const u32 r = coap_observe_register(i);
        if (r != COAP_OK) {
            coap_respond_error_text(i, coap_result_to_code(r), "failed to handle observer:%u", r);
            return false;
        }
        coap_replace_observe(i->response, 0);
    }
    const u32 r = coap_send_response(i, COAP_STATE_ANSWERED);
    if (r != COAP_OK) {
        coap_respond_error_text(i, coap_result_to_code(r), "failed to send response:%u", r);
        return false;
    }
    return true;
}

// One step of an answer; false when the interaction has ended (it is then freed by the caller,
// unless coap_respond_error_text kept it).
bool server_step(CoapInteraction *i) {
    if (i->state == COAP_STATE_RECEIVED || i->state == COAP_STATE_POSTPONED) {
        return run_handler(i) || i->state == COAP_STATE_ANSWERED;
    }
    switch (coap_check_response(i)) {
    case COAP_CHECK_WAIT:
    case COAP_CHECK_KEEP:
        return true;
    case COAP_CHECK_RETRANSMIT: {
        const u32 r = coap_send_message(i->response, i->interface_id, &i->remote);
        if (r != COAP_OK) {
            evlog_record(COAP_EVLOG_SEND, __builtin_return_address(0), i->response->message_id, r);
            return false;
        }
        i->retransmissions = static_cast<u8>(i->retransmissions + 1);
        coap_arm_retransmission(i);
        return true;
    }
    default:
        return false;
    }
}

}  // namespace

CoapInteraction *coap_interactions(void) { return g_head; }

void coap_interaction_append(CoapInteraction *interaction) {
    interaction->next = nullptr;
    CoapInteraction **at = &g_head;
    while (*at != nullptr) {
        at = &(*at)->next;
    }
    *at = interaction;
}

void coap_interaction_remove(CoapInteraction *interaction) {
    unlink(interaction);
    coap_free_message(interaction->request);
    coap_free_message(interaction->response);
    mem_free(interaction);
}

void coap_arm_retransmission(CoapInteraction *interaction) {
    const u32 n = interaction->retransmissions < 31 ? interaction->retransmissions : 31;
    const u64 lo = u64{COAP_ACK_TIMEOUT_MS} << n;
    const u64 span = lo / 2;  // up to 1.5 times the timeout
    const u32 spread = span > 0xFFFFFFFFu ? sys_random_range(0, 0xFFFFFFFFu)
                                          : sys_random_range(0, static_cast<u32>(span));
    interaction->retransmit_deadline_ms = sys_time_ms() + lo + spread;
}

u32 coap_send_response(CoapInteraction *interaction, u32 new_state) {
    CoapMessage *m = interaction->response;
    const u32 r = coap_send_message(m, interaction->interface_id, &interaction->remote);
    if (r != COAP_OK) {
        evlog_record(COAP_EVLOG_SEND, __builtin_return_address(0), m->message_id, r);
        return r;
    }
    if (m->type == COAP_TYPE_ACK) {
        interaction->request_acked = 1;
    }
    if (m->type == COAP_TYPE_CON) {
        coap_arm_retransmission(interaction);
    }
    interaction->state = new_state;
    return COAP_OK;
}

u32 coap_check_response(CoapInteraction *interaction) {
    const CoapMessage *m = interaction->response;
    const u64 now = sys_time_ms();
    if (interaction->peer == COAP_PEER_RST) {
        return COAP_CHECK_RESET;
    }
    if (m == nullptr) {
        return COAP_CHECK_UNKNOWN;
    }
    if (m->type == COAP_TYPE_NON || m->type == COAP_TYPE_ACK) {
        return now - m->time_ms > COAP_KEEP_ANSWERED_MS ? COAP_CHECK_DONE : COAP_CHECK_KEEP;
    }
    if (m->type == COAP_TYPE_CON) {
        if (interaction->peer == COAP_PEER_ACK) {
            return COAP_CHECK_DONE;
        }
        if (now < interaction->retransmit_deadline_ms) {
            return COAP_CHECK_WAIT;
        }
        return interaction->retransmissions + 1u > COAP_MAX_RETRANSMIT ? COAP_CHECK_GAVE_UP
                                                                        : COAP_CHECK_RETRANSMIT;
    }
    return COAP_CHECK_UNKNOWN;
}

void coap_respond_error_text(CoapInteraction *interaction, u32 code, const char *format, ...) {
    if (code < 0x80 || code > 0xA9) {
        evlog_record(COAP_EVLOG_ERROR_CODE, __builtin_return_address(0), code, 0);
        interaction->state = 0;  // ends the exchange
        return;
    }
    char text[COAP_ERROR_TEXT_MAX + 1];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    const u16 length = n < 0 ? 0 : static_cast<u16>(std::strlen(text));
    CoapMessage *response = coap_new_message(COAP_TYPE_NON, code, 0, nullptr, 0, length,
                                             interaction->request);
    if (response == nullptr) {
        interaction->state = 0;
        return;
    }
    if (interaction->request->type != COAP_TYPE_CON) {
        response->message_id = coap_next_message_id();
    }
    set_answer_type(interaction, response);
    coap_set_payload(response, reinterpret_cast<const u8 *>(text), length);
    coap_free_message(interaction->response);
    interaction->response = response;
    if (coap_send_response(interaction, COAP_STATE_ANSWERED) != COAP_OK) {
        interaction->state = 0;
    }
}

void coap_receive(u8 interface_id, const CoapPacket *packet) {
    CoapMessage *m = nullptr;
    const u32 parsed = coap_parse(packet->data, packet->size, &m);
    if (parsed != COAP_PARSE_SUCCESS) {
        reject_malformed(interface_id, packet, parsed);
        return;
    }
    const CoapEndpoint *from = &packet->sender;
    const bool con = m->type == COAP_TYPE_CON;
    const bool non = m->type == COAP_TYPE_NON;
    const bool request = is_request(m->code);
    if (con && m->code == COAP_CODE_EMPTY) {
        reply(COAP_TYPE_RST, COAP_CODE_EMPTY, m->message_id, nullptr, interface_id, from);
        coap_free_message(m);
        return;
    }
    if ((m->type == COAP_TYPE_ACK && (request || is_unknown_method(m->code))) ||
        (m->type == COAP_TYPE_RST && m->code != 0)) {
        coap_free_message(m);
        return;
    }
    if (is_unknown_method(m->code)) {
        // A method this radio does not know: Method Not Allowed, whatever the path.
        reply(con ? COAP_TYPE_ACK : COAP_TYPE_NON, COAP_METHOD_NOT_ALLOWED,
              con ? m->message_id : coap_next_message_id(), m, interface_id, from);
        coap_free_message(m);
        return;
    }
    CoapResource *resource = nullptr;
    if (request && (con || non)) {
        resource = coap_find_resource(nullptr, m->options);
        if (resource == nullptr || resource->handler == nullptr) {
            reply(con ? COAP_TYPE_ACK : COAP_TYPE_NON, COAP_NOT_FOUND,
                  con ? m->message_id : coap_next_message_id(), m, interface_id, from);
            coap_free_message(m);
            return;
        }
    }
    for (const CoapOption *o = m->options; o != nullptr; o = o->next) {
        if (critical_known(o->number)) {
            continue;
        }
        if (con && request) {
            reply(COAP_TYPE_ACK, COAP_BAD_OPTION, m->message_id, m, interface_id, from);
        } else if (con) {
            reply(COAP_TYPE_RST, COAP_CODE_EMPTY, m->message_id, nullptr, interface_id, from);
        }
        coap_free_message(m);
        return;
    }
    if (m->type == COAP_TYPE_ACK || m->type == COAP_TYPE_RST) {
        record_peer(m, from, m->type == COAP_TYPE_ACK ? COAP_PEER_ACK : COAP_PEER_RST);
        coap_free_message(m);
        return;
    }
    if (request) {
        CoapMessage head = *m;  // the id and token outlive the request if it is refused
        head.options = nullptr;
        const u32 r = server_request(interface_id, from, m, resource);
        if (r != COAP_OK && r != COAP_ERR_EXISTING && con) {
            reply(COAP_TYPE_ACK, coap_result_to_code(r), head.message_id, &head, interface_id,
                  from);
        }
        return;
    }
    reply(COAP_TYPE_RST, COAP_CODE_EMPTY, m->message_id, nullptr, interface_id, from);
    coap_free_message(m);
}

bool coap_has_pending(void) {
    const u64 now = sys_time_ms();
    for (const CoapInteraction *i = g_head; i != nullptr; i = i->next) {
        const bool ready = i->state == COAP_STATE_RECEIVED || i->state == COAP_STATE_NOTIFY_READY ||
                           i->state == COAP_STATE_NOTIFY_ACKED;
        // An exchange that waits for a later time is no work now: the tick serves it.
        if (ready && i->not_before_ms <= now) {
            return true;
        }
    }
    return false;
}

void coap_work(void) {
    coap_notify_periodic();
    CoapInteraction *i = g_head;
    if (i == nullptr) {
        return;
    }
    unlink(i);
    if (i->not_before_ms > sys_time_ms()) {
        coap_interaction_append(i);
        return;
    }
    if (i->role == COAP_ROLE_NOTIFY) {
        coap_notify_step(i);  // requeues or frees it
        return;
    }
    if (server_step(i) && i->state != 0) {
        coap_interaction_append(i);
    } else {
        coap_interaction_remove(i);
    }
}

u32 coap_test_interaction_count(void) {
    u32 n = 0;
    for (const CoapInteraction *i = g_head; i != nullptr; i = i->next) {
        ++n;
    }
    return n;
}

void coap_test_reset(void) {
    while (g_head != nullptr) {
        coap_interaction_remove(g_head);
    }
    coap_resource_test_reset();
    coap_message_test_reset();
}
