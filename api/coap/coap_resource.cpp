// api/coap/coap_resource.cpp: resources, observers and the notification exchanges.
#include <cstring>

#include "api/coap/coap_resource.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"
#include "runtime/timer.h"

namespace {

CoapResource *g_resources;
u16 g_limit_per_endpoint = 1;
u16 g_limit_total = 1;

u32 next_counter(u32 counter) { return (counter + 1) % COAP_OBSERVE_MODULUS; }

void free_observer(CoapObserver *o) {
    coap_free_options(&o->options);
    mem_free(o);
}

bool same_observer(const CoapObserver *o, const CoapEndpoint *remote, u8 interface_id,
                   u8 token_length, const u8 *token) {
    return o->interface_id == interface_id && o->token_length == token_length &&
           std::memcmp(o->token, token, token_length) == 0 &&
           coap_endpoint_equal(&o->remote, remote);
}

CoapInteraction *notification_for(const CoapObserver *o) {
    for (CoapInteraction *i = coap_interactions(); i != nullptr; i = i->next) {
        if (i->role == COAP_ROLE_NOTIFY && i->observer == o) {
            return i;
        }
    }
    return nullptr;
}

// Removes every notification exchange of the observer still in the list.
void remove_notifications(const CoapObserver *o) {
    for (CoapInteraction *i = notification_for(o); i != nullptr; i = notification_for(o)) {
        coap_interaction_remove(i);
    }
}

// Forgets the observer in every exchange (the one being processed is the caller's to clear).
void detach_observer(const CoapObserver *o) {
    for (CoapInteraction *i = coap_interactions(); i != nullptr; i = i->next) {
        if (i->observer == o) {
            i->observer = nullptr;
        }
    }
}

bool resource_listed(const CoapResource *r) {
    for (const CoapResource *x = g_resources; x != nullptr; x = x->next) {
        if (x == r) {
            return true;
        }
    }
    return false;
}

// Fills a notification from the observe callback; false when there is nothing to send.
bool fill_notification(CoapResource *r, CoapObserver *o, CoapMessage *m) {
    return r->observe_callback != nullptr && r->observe_callback(o, m) == 0;
}

void remove_observer_of(CoapInteraction *i) {
    const CoapMessage *m = i->response;
    if (i->resource != nullptr && m != nullptr) {
        const u32 r = coap_observer_remove(i->resource, &i->remote, i->interface_id,
                                           m->token_length, m->token);
        if (r != COAP_OK) {
            evlog_record(COAP_EVLOG_OBSERVER, __builtin_return_address(0), r, 0);
        }
    }
    i->observer = nullptr;
}

// Fresh content for a notification exchange whose resource changed while it was out. False when
// the exchange must end.
bool rebuild(CoapInteraction *i, bool keep_type) {
    CoapMessage *m = i->response;
    coap_set_payload(m, nullptr, 0);
    coap_strip_uri_options(m);
    m->message_id = coap_next_message_id();
    const u32 type = m->type;
    m->type = COAP_TYPE_CON;
    m->code = COAP_CONTENT;
    i->changed = 0;
    i->peer = COAP_PEER_NONE;
    if (!fill_notification(i->resource, i->observer, m)) {
        remove_observer_of(i);
        return false;  // nothing to send
    }
    if (m->code >= COAP_BAD_REQUEST) {
        coap_remove_observe(m);  // the error goes out once and ends the observation
        remove_observer_of(i);
    } else if (coap_replace_observe(m, i->resource->change_counter) != COAP_OK) {
        return false;
    }
    if (keep_type) {
        m->type = type;
    }
    return true;
}

}  // namespace

CoapResource *coap_resources(void) { return g_resources; }
u16 coap_limit_per_endpoint(void) { return g_limit_per_endpoint; }
u16 coap_limit_total(void) { return g_limit_total; }

u32 coap_set_observer_limits(u16 per_endpoint, u16 total) {
    if (per_endpoint == 0 || total == 0) {
        return COAP_ERR_ARGUMENT;
    }
    g_limit_per_endpoint = per_endpoint;
    g_limit_total = total;
    return COAP_OK;
}

CoapResource *coap_resource_create(const char *path, const char *description,
                                   const CoapResourceAttributes *attributes, CoapHandler handler,
                                   CoapObserveCallback observe_callback, u32 notify_interval_s) {
    auto *r = static_cast<CoapResource *>(mem_calloc(1, sizeof(CoapResource)));
    std::memcpy(&r->attributes, attributes, sizeof(CoapResourceAttributes));
    const u32 parsed = coap_add_uri(&r->path, path);
    if (parsed == COAP_ERR_OUT_OF_MEMORY) {
        coap_free_options(&r->path);
        mem_free(r);
        evlog_record(COAP_EVLOG_RESOURCE, __builtin_return_address(0), parsed, 0);
        return nullptr;
    }
    if (parsed != COAP_OK) {
        fatal(parsed, 0, SYS_HERE());
    }
    if (description != nullptr && description[0] != '\0') {
        const size_t n = std::strlen(description) + 1;
        r->description = static_cast<char *>(mem_alloc(n));
        std::memcpy(r->description, description, n);
    }
    r->handler = handler;
    r->observe_callback = observe_callback;
    r->notify_interval_s = notify_interval_s;
    CoapResource **at = &g_resources;
    while (*at != nullptr) {
        at = &(*at)->next;
    }
    *at = r;
    return r;
}

CoapResource *coap_find_resource(CoapResource *start, const CoapOption *options) {
    for (CoapResource *r = start != nullptr ? start : g_resources; r != nullptr; r = r->next) {
        if (coap_path_equal(r->path, options)) {
            return r;
        }
    }
    return nullptr;
}

u32 coap_observer_remove(CoapResource *resource, const CoapEndpoint *remote, u8 interface_id,
                         u8 token_length, const u8 *token) {
    for (CoapObserver **at = &resource->observers; *at != nullptr; at = &(*at)->next) {
        CoapObserver *o = *at;
        if (same_observer(o, remote, interface_id, token_length, token)) {
            *at = o->next;
            detach_observer(o);
            free_observer(o);
            return COAP_OK;
        }
    }
    return COAP_ERR_NOT_FOUND;
}

u32 coap_observe_register(CoapInteraction *interaction) {
    CoapResource *r = interaction->resource;
    if (r == nullptr || r->observe_callback == nullptr) {
        return COAP_ERR_NOT_FOUND;
    }
    const CoapMessage *request = interaction->request;
    if (request == nullptr) {
        return COAP_ERR_ARGUMENT;
    }
    bool present = false;
    u32 value = 0;
    const u32 got = coap_get_observe_option(request, &present, &value);
    if (got != COAP_OK) {
        return got;
    }
    if (value >= 2) {
        return COAP_BAD_OPTION_VAL;
    }
    const CoapEndpoint *remote = &interaction->remote;
    const u8 itf = interaction->interface_id;
    if (value == 1) {
        for (CoapObserver *o = r->observers; o != nullptr; o = o->next) {
            if (same_observer(o, remote, itf, request->token_length, request->token)) {
                remove_notifications(o);
                break;
            }
        }
        return coap_observer_remove(r, remote, itf, request->token_length, request->token);
    }
    auto *fresh = static_cast<CoapObserver *>(mem_calloc(1, sizeof(CoapObserver)));
    fresh->remote = *remote;
    fresh->interface_id = itf;
    fresh->token_length = request->token_length;
    std::memcpy(fresh->token, request->token, request->token_length);
    fresh->last_notification_ms = sys_time_ms();
    if (coap_copy_options(&fresh->options, request->options) != COAP_OK) {
        free_observer(fresh);
        return COAP_ERR_OUT_OF_MEMORY;
    }
    u32 same_endpoint = 0;
    u32 total = 0;
    bool replaced = false;
    for (CoapObserver **at = &r->observers; *at != nullptr; at = &(*at)->next) {
        CoapObserver *o = *at;
        if (same_observer(o, remote, itf, fresh->token_length, fresh->token)) {
            remove_notifications(o);
            *at = o->next;
            detach_observer(o);
            free_observer(o);
            replaced = true;
            break;
        }
        ++total;
        same_endpoint += coap_endpoint_equal(&o->remote, remote) ? 1u : 0u;
    }
    // A re-registration takes its predecessor's place and never meets the limits.
    if (!replaced && (same_endpoint >= g_limit_per_endpoint || total >= g_limit_total)) {
        free_observer(fresh);
        return COAP_ERR_CAPABILITY_REACHED;
    }
    CoapObserver **at = &r->observers;
    while (*at != nullptr) {
        at = &(*at)->next;
    }
    *at = fresh;
    return COAP_OK;
}

u32 coap_notify_observer(CoapResource *resource, CoapObserver *observer, bool changed,
                         bool *pending) {
    *pending = false;
    CoapInteraction *existing = notification_for(observer);
    if (existing != nullptr) {
        if (changed) {
            existing->changed = 1;
        }
        *pending = true;
        return COAP_OK;
    }
    auto *i = static_cast<CoapInteraction *>(mem_calloc(1, sizeof(CoapInteraction)));
    CoapMessage *m = coap_new_message(COAP_TYPE_CON, COAP_CONTENT, coap_next_message_id(), nullptr,
                                      0, COAP_RESPONSE_CAPACITY, nullptr);
    if (m == nullptr) {
        mem_free(i);
        return COAP_OK;
    }
    m->token_length = observer->token_length;
    std::memcpy(m->token, observer->token, observer->token_length);
    if (!fill_notification(resource, observer, m)) {
        coap_free_message(m);
        mem_free(i);
        return COAP_OK;
    }
    i->role = COAP_ROLE_NOTIFY;
    i->state = COAP_STATE_NOTIFY_READY;
    i->remote = observer->remote;
    i->interface_id = observer->interface_id;
    i->resource = resource;
    i->observer = observer;
    i->response = m;
    if (m->code >= COAP_BAD_REQUEST) {
        // An error ends the observation: it goes out once, without Observe.
        coap_remove_observe(m);
        const u32 r = coap_observer_remove(resource, &observer->remote, observer->interface_id,
                                           observer->token_length, observer->token);
        if (r != COAP_OK) {
            evlog_record(COAP_EVLOG_OBSERVER, __builtin_return_address(0), r, 0);
        }
        i->observer = nullptr;
        coap_interaction_append(i);
        return COAP_OK;
    }
    if (coap_replace_observe(m, resource->change_counter) != COAP_OK) {
        evlog_record(COAP_EVLOG_NOTIFY, __builtin_return_address(0), COAP_ERR_OUT_OF_MEMORY, 0);
        coap_free_message(m);
        mem_free(i);
        return COAP_ERR_OUT_OF_MEMORY;
    }
    if (m->type == COAP_TYPE_NON && resource->change_counter % COAP_CON_EVERY == 0) {
        m->type = COAP_TYPE_CON;
    }
    coap_interaction_append(i);
    return COAP_OK;
}

u32 coap_resource_changed(CoapResource *resource) {
    resource->change_counter = next_counter(resource->change_counter);
    CoapObserver *o = resource->observers;
    while (o != nullptr) {
        CoapObserver *next = o->next;  // an error notification unlinks its observer
        bool pending = false;
        const u32 r = coap_notify_observer(resource, o, true, &pending);
        if (r != COAP_OK && !pending) {
            return r;
        }
        o = next;
    }
    return COAP_OK;
}

void coap_notify_periodic(void) {
    const u64 now = sys_time_ms();
    for (CoapResource *r = g_resources; r != nullptr; r = r->next) {
        if (r->notify_interval_s == 0) {
            continue;
        }
        CoapObserver **at = &r->observers;
        while (*at != nullptr) {
            CoapObserver *o = *at;
            if (o->last_notification_ms + u64{r->notify_interval_s} * 1000 > now ||
                notification_for(o) != nullptr) {
                at = &o->next;
                continue;
            }
            // A re-notification is news to the observer: it gets a fresher Observe value.
            r->change_counter = next_counter(r->change_counter);
            bool pending = false;
            const u32 started = coap_notify_observer(r, o, false, &pending);
            if (*at != o) {
                continue;  // an error notification unlinked it
            }
            if (started != COAP_OK && !pending) {
                *at = o->next;
                detach_observer(o);
                free_observer(o);
                continue;
            }
            if (notification_for(o) == nullptr) {
                o->last_notification_ms = now;  // nothing to send: try again an interval on
            }
            at = &o->next;
        }
    }
}

void coap_notify_step(CoapInteraction *i) {
    CoapMessage *m = i->response;
    if (i->state == COAP_STATE_NOTIFY_READY) {
        if (i->resource == nullptr) {
            coap_remove_observe(m);
            coap_set_payload(m, nullptr, 0);
            m->code = COAP_NOT_FOUND;
        }
        if (coap_send_response(i, COAP_STATE_NOTIFY_SENT) != COAP_OK) {
            coap_interaction_remove(i);
            return;
        }
        coap_interaction_append(i);
        return;
    }
    switch (coap_check_response(i)) {
    case COAP_CHECK_DONE:
        if (i->observer == nullptr) {
            coap_interaction_remove(i);
            return;
        }
        i->observer->last_notification_ms = sys_time_ms();
        if (i->resource == nullptr || i->changed == 0) {
            coap_interaction_remove(i);
            return;
        }
        i->retransmissions = 0;
        i->state = COAP_STATE_NOTIFY_READY;
        if (!rebuild(i, false)) {
            coap_interaction_remove(i);
            return;
        }
        coap_interaction_append(i);
        return;
    case COAP_CHECK_WAIT:
    case COAP_CHECK_KEEP:
        coap_interaction_append(i);
        return;
    case COAP_CHECK_RESET:
    case COAP_CHECK_GAVE_UP:
        remove_observer_of(i);
        coap_interaction_remove(i);
        return;
    case COAP_CHECK_RETRANSMIT: {
        if (i->observer != nullptr && i->resource != nullptr && i->changed != 0 &&
            !rebuild(i, true)) {
            coap_interaction_remove(i);
            return;
        }
        if (coap_send_message(m, i->interface_id, &i->remote) != COAP_OK) {
            coap_interaction_remove(i);
            return;
        }
        i->retransmissions = static_cast<u8>(i->retransmissions + 1);
        coap_arm_retransmission(i);
        coap_interaction_append(i);
        return;
    }
    default:
        coap_interaction_remove(i);
        return;
    }
}

void coap_resource_delete(CoapResource *resource) {
    if (resource == nullptr || !resource_listed(resource)) {
        return;
    }
    const u32 r = coap_resource_changed(resource);
    if (r != COAP_OK) {
        evlog_record(COAP_EVLOG_NOTIFY, __builtin_return_address(0), r, 0);
    }
    for (CoapInteraction *i = coap_interactions(); i != nullptr; i = i->next) {
        if (i->resource == resource) {
            i->resource = nullptr;
            i->observer = nullptr;
        }
    }
    for (CoapResource **at = &g_resources; *at != nullptr; at = &(*at)->next) {
        if (*at == resource) {
            *at = resource->next;
            break;
        }
    }
    while (resource->observers != nullptr) {
        CoapObserver *o = resource->observers;
        resource->observers = o->next;
        free_observer(o);
    }
    coap_free_options(&resource->path);
    mem_free(resource->description);
    mem_free(resource);
}

u32 coap_test_observer_count(const CoapResource *resource) {
    u32 n = 0;
    for (const CoapObserver *o = resource->observers; o != nullptr; o = o->next) {
        ++n;
    }
    return n;
}

void coap_resource_test_reset(void) {
    while (g_resources != nullptr) {
        CoapResource *r = g_resources;
        g_resources = r->next;
        while (r->observers != nullptr) {
            CoapObserver *o = r->observers;
            r->observers = o->next;
            free_observer(o);
        }
        coap_free_options(&r->path);
        mem_free(r->description);
        mem_free(r);
    }
    g_limit_per_endpoint = 1;
    g_limit_total = 1;
}
