// api/api_encode.cpp: encoded reply bodies (api_encode.h).
#include "api/api_encode.h"

#include <pb_encode.h>

#include "api/api_core.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "hooks/heap.h"

int api_respond_encoded(const CoapMessage *request_or_null, CoapMessage *response,
                        const char *type, const void *body, const pb_msgdesc_t *fields,
                        s32 evlog_line) {
    size_t size = 0;
    if (!pb_get_encoded_size(&size, fields, body) || size > 0xFFFF) {
        api_respond_error(response, COAP_INTERNAL_ERROR, "%s encoding error (sizing run)", type);
        evlog_record(evlog_line, SYS_HERE(), 1, 0);
        return COAP_HANDLER_ERROR;
    }
    u8 *buffer = static_cast<u8 *>(mem_alloc(size > 0 ? static_cast<u32>(size) : 1u));
    pb_ostream_t stream = pb_ostream_from_buffer(buffer, size);
    if (!pb_encode(&stream, fields, body) || stream.bytes_written != size) {
        mem_free(buffer);
        api_respond_error(response, COAP_INTERNAL_ERROR, "%s encoding error", type);
        evlog_record(evlog_line, SYS_HERE(), 0, 0);
        return COAP_HANDLER_ERROR;
    }
    const bool ok =
        api_respond_payload(request_or_null, response, buffer, static_cast<u16>(size));
    mem_free(buffer);
    return ok ? COAP_HANDLER_OK : COAP_HANDLER_ERROR;
}
