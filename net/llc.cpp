// net/llc.cpp
#include "net/llc.h"

#include "BaseLibrary/bytebuffer.h"
#include "net/pdnet_sap.h"

// MINIMAL BODY until the link control is built: nothing goes on the air, so every request fails at
// once and its unit goes back to the client with the result.
void llc_on_send_request(const TaskMessage *message) {
    if (message->length < sizeof(PdnetSendMsg)) {
        return;
    }
    const auto *m = reinterpret_cast<const PdnetSendMsg *>(message);
    if (pdnet_sap_find(m->sap, m->mfid, nullptr) == 0) {
        bbuf_free(m->unit);  // nobody would take it back
        return;
    }
    pdnet_sap_post_event(m->sap, m->mfid, m->unit, PDNET_FAILED);
}
