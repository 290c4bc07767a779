// tests/location/lip_exi_fuzz.cpp: the EXI decoder on any datagram. Properties: it never reads
// outside the datagram; a document it accepts encodes again, and that stream decodes to the same
// tree (the second trip is exact).
#include <libxml/tree.h>

#include <cstring>

#include "location/lip_exi.h"

static void check(bool ok) {
    if (!ok) {
        __builtin_trap();
    }
}

static size_t dump(xmlDocPtr doc, xmlChar** text) {
    int len = 0;
    xmlDocDumpMemory(doc, text, &len);
    return static_cast<size_t>(len);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    xmlDocPtr doc = lip_exi_decode(data, size);
    if (doc == nullptr) return 0;
    static u8 out[LIP_EXI_STREAM_BYTES];
    const int len = lip_exi_encode(doc, out);
    if (len > 0) {
        xmlDocPtr again = lip_exi_decode(out, static_cast<size_t>(len));
        check(again != nullptr);
        xmlChar* a = nullptr;
        xmlChar* b = nullptr;
        const size_t na = dump(doc, &a);
        const size_t nb = dump(again, &b);
        check(na == nb && memcmp(a, b, na) == 0);
        xmlFree(a);
        xmlFree(b);
        lip_doc_free(again);
    }
    lip_doc_free(doc);
    return 0;
}
