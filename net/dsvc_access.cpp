// net/dsvc_access.cpp
#include "net/dsvc_access.h"

#include <cstring>

#include "hooks/fatal.h"
#include "runtime/message.h"
#include "runtime/task.h"

namespace {
void run_granted(void *payload) {
    DsvcClient *client;
    std::memcpy(&client, payload, sizeof client);
    client->slot = 0;
    if (client->grant != nullptr) {
        client->grant();
    }
}

struct Provider {
    u32 precedence;
    DsvcProviderHandler handler;
    u32 context;
    u32 mask;
};
constexpr u32 PROVIDERS = 8;
Provider g_providers[PROVIDERS];
s32 g_current[3] = {-1, -1, -1};

Provider &provider_at(u32 index) {
    if (index >= PROVIDERS || g_providers[index].handler == nullptr) {
        fatal(DSVC_FATAL_PROVIDER, index, SYS_HERE());
    }
    return g_providers[index];
}

void run_service_request(void *payload) {
    const DsvcServiceRequest r = *static_cast<const DsvcServiceRequest *>(payload);
    if (r.completion == nullptr) {
        fatal(DSVC_FATAL_PROVIDER, 0xFFFF, SYS_HERE());
    }
    const u32 type = r.service_type;
    s32 best = -1;
    for (u32 i = 0; i < PROVIDERS; ++i) {
        const Provider &p = g_providers[i];
        if (p.handler != nullptr && type < 32 && ((p.mask >> type) & 1u) != 0 &&
            (best < 0 || p.precedence > g_providers[best].precedence)) {
            best = static_cast<s32>(i);
        }
    }
    if (best < 0 || g_providers[best].precedence == 0) {
        const DsvcServiceResult result{DSVC_STATUS_NO_PROVIDER, type};
        r.completion(&result);
        return;
    }
    if (type < 3) {
        g_current[type] = best;
    }
    g_providers[best].handler(&r, g_providers[best].context, 1);
}

void ignore_completion(const DsvcServiceResult *) {}

void run_service_end(void *payload) {
    const u32 type = *static_cast<const u32 *>(payload);
    if (type >= 3) {
        return;
    }
    const s32 i = g_current[type];
    g_current[type] = -1;
    if (i >= 0 && g_providers[i].handler != nullptr && g_providers[i].precedence != 0) {
        const DsvcServiceRequest end{ignore_completion, type, 0};
        g_providers[i].handler(&end, g_providers[i].context, 0);
    }
}
}  // namespace

// MINIMAL BODY until the data services' arbiter is built: every request is granted at once (in
// the PERS task, as the arbiter answers), nothing is ever taken away.
void dsvc_post_client_request(DsvcClient *client, u32) {
    void *p = msg_alloc_call(TASK_PERS, run_granted, sizeof client);
    std::memcpy(p, &client, sizeof client);
    msg_post(TASK_PERS);
}

// MINIMAL BODY until the data services' arbiter is built: the release is taken at once.
void dsvc_post_client_release(DsvcClient *client) { client->slot = 0xFF; }

// MINIMAL BODY until the data services' arbiter is built: with every request granted there is
// nothing to choose again.
void dsvc_post_client_reevaluate(DsvcClient *) {}

// MINIMAL BODY until the data services' arbiter is built: a fixed table of eight providers,
// chosen by precedence and type as the arbiter chooses (the lower index on equal precedence).
u32 dsvc_provider_register(DsvcProviderHandler handler, u32 context, u32 type_mask) {
    if (handler == nullptr) {
        fatal(DSVC_FATAL_PROVIDER, 0, SYS_HERE());
    }
    for (u32 i = 0; i < PROVIDERS; ++i) {
        if (g_providers[i].handler == nullptr) {
            g_providers[i] = {0, handler, context, type_mask};
            return i;
        }
    }
    fatal(DSVC_FATAL_PROVIDER, PROVIDERS, SYS_HERE());
}

// MINIMAL BODY until the data services' arbiter is built (see dsvc_provider_register).
void dsvc_provider_enable(u32 index, u32 precedence) {
    Provider &p = provider_at(index);
    if (precedence == 0) {
        fatal(DSVC_FATAL_PROVIDER, index, SYS_HERE());
    }
    p.precedence = precedence;
}

// MINIMAL BODY until the data services' arbiter is built (see dsvc_provider_register).
void dsvc_provider_disable(u32 index) { provider_at(index).precedence = 0; }

// MINIMAL BODY until the data services' arbiter is built (see dsvc_provider_register).
void dsvc_post_service_request(const DsvcServiceRequest *request) {
    auto *p = static_cast<DsvcServiceRequest *>(
        msg_alloc_call(TASK_PERS, run_service_request, sizeof(DsvcServiceRequest)));
    *p = *request;
    msg_post(TASK_PERS);
}

// MINIMAL BODY until the data services' arbiter is built (see dsvc_provider_register).
void dsvc_post_service_end(const u32 *service_type) {
    auto *p = static_cast<u32 *>(msg_alloc_call(TASK_PERS, run_service_end, sizeof(u32)));
    *p = *service_type;
    msg_post(TASK_PERS);
}

void dsvc_reset_for_tests(void) {
    for (Provider &p : g_providers) {
        p = {};
    }
    g_current[0] = g_current[1] = g_current[2] = -1;
}
