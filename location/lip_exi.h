// location/lip_exi.h: the location protocol's documents between libxml2 trees and EXI streams. A
// received stream becomes a tree through the EXI parser's content handlers; a tree built for
// sending is walked and written through the EXI serializer. Both use the compiled location schema,
// strict.
//
// Calls: the PERS task (task 11) only; one conversion at a time (the stream callbacks keep their
// input and output in the codec's statics).
#pragma once
#include <cstddef>

#include <libxml/tree.h>

#include "location/lip_exi_lib.h"
#include "platform/types.h"

enum : size_t {
    LIP_EXI_STREAM_BYTES = 1400,  // the stream buffer, both directions
    LIP_EXI_MAX_DATAGRAM = 1024,
};

// A received stream (one datagram of at most 1,024 bytes) as a new document, or null when the
// stream fails: a bad header, a departure from the schema, a refused "oneshot-trigger" element, a
// value over the limits. The caller frees the document with lip_doc_free.
xmlDocPtr lip_exi_decode(const u8* data, size_t length);

// Writes `doc` as an EXI stream into `out` (LIP_EXI_STREAM_BYTES bytes): its length, 0 when the
// encoding failed (a document the schema does not admit, a bad value, a stream over 1,400 bytes),
// −1 for a null document. The document is only read.
int lip_exi_encode(xmlDocPtr doc, u8* out);

// Frees a document of the location protocol.
void lip_doc_free(xmlDocPtr doc);

// ---- The decoder's state and handlers, for the codec's tests ----------------------------------
enum : size_t { LIP_EXI_NAME_MAX = 199, LIP_EXI_NAMESPACES = 10 };

struct LipDecodeText {
    char text[LIP_EXI_NAME_MAX + 1];
    size_t length;
};

struct LipDecodeContext {
    xmlDocPtr doc;
    xmlNodePtr root;
    xmlNodePtr current;
    bool ended;
    bool attr_pending;
    LipDecodeText attr_name;
    LipDecodeText attr_uri;
    LipDecodeText attr_prefix;
    struct {
        char uri[LIP_EXI_NAME_MAX + 1];
        xmlNsPtr ns;
    } ns[LIP_EXI_NAMESPACES];
    size_t ns_count;
};

// The content handlers lip_exi_decode installs; their application data is a LipDecodeContext.
const ExiContentHandler& lip_exi_decode_handlers();
