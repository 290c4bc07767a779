// api/api_encode.h: a reply body encoded with a sizing run, a heap buffer of that size and the
// encoding. A failure answers 5.00 "<type> encoding error (sizing run)" or "<type> encoding error"
// and records event line (aux1 1 for the sizing run, 0 for the encoding).
//
// Calls: PERS task (11).
#pragma once
#include <pb.h>

#include "api/coap/coap.h"
#include "platform/types.h"

// COAP_HANDLER_OK, or COAP_HANDLER_ERROR when the body could not be encoded or answered.
int api_respond_encoded(const CoapMessage *request_or_null, CoapMessage *response,
                        const char *type, const void *body, const pb_msgdesc_t *fields,
                        s32 evlog_line);
