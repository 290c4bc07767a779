// sim/lipexi_main.cpp: the `lipexi` program, the location server's side of the radio's EXI codec:
//   lipexi encode < document.xml > stream.exi
//   lipexi decode < stream.exi > document.xml
// It uses the radio's own codec and compiled schema, so a test's location server speaks exactly
// the radio's streams. Exit status 1 on a document or stream the codec refuses.
#include <libxml/parser.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "location/lip_exi.h"

int main(int argc, char** argv) {
    if (argc != 2 || (strcmp(argv[1], "encode") != 0 && strcmp(argv[1], "decode") != 0)) {
        fprintf(stderr, "usage: lipexi encode|decode < input > output\n");
        return 2;
    }
    std::vector<u8> in;
    u8 chunk[4096];
    size_t n = 0;
    while ((n = fread(chunk, 1, sizeof(chunk), stdin)) > 0) in.insert(in.end(), chunk, chunk + n);
    if (strcmp(argv[1], "encode") == 0) {
        xmlDocPtr doc = xmlReadMemory(reinterpret_cast<const char*>(in.data()), static_cast<int>(in.size()), nullptr,
                                      nullptr, XML_PARSE_NOBLANKS | XML_PARSE_NONET);
        if (doc == nullptr) return 1;
        u8 out[LIP_EXI_STREAM_BYTES];
        const int len = lip_exi_encode(doc, out);
        xmlFreeDoc(doc);
        if (len <= 0) return 1;
        fwrite(out, 1, static_cast<size_t>(len), stdout);
        return 0;
    }
    xmlDocPtr doc = lip_exi_decode(in.data(), in.size());
    if (doc == nullptr) return 1;
    xmlDocFormatDump(stdout, doc, 0);
    xmlFreeDoc(doc);
    return 0;
}
