// bench/lip_exi_bench.cpp: the location documents' EXI codec, per document: encoding a libxml2
// tree into a stream and decoding a stream into a new tree, for a registration request, a
// triggered answer and a position report with time, speed and heading (the radio's largest
// regular document).
#include <benchmark/benchmark.h>

#include <libxml/parser.h>

#include <cstring>

#include "location/lip_exi.h"

namespace {

const char* const kDocs[] = {
    "<Location-Protocol-Request><application application-id=\"41\">524547</application>"
    "<suaddr suaddr-type=\"APCO\">bee003a1000123</suaddr><request-protocol-version>1</request-protocol-version>"
    "</Location-Protocol-Request>",
    "<Triggered-Location-Answer><request-id>0abc</request-id><suaddr suaddr-type=\"APCO\">0123</suaddr>"
    "<result result-code=\"0\"/></Triggered-Location-Answer>",
    "<Triggered-Location-Report><request-id>0abc</request-id><suaddr suaddr-type=\"APCO\">bee003a1000123</suaddr>"
    "<info-data><info-time>2024-02-29T23:59:07</info-time><shape><point-2d><lat>45.50000000</lat>"
    "<long>9.20000000</long></point-2d></shape><speed-hor>6.3</speed-hor><heading-hor>135.0</heading-hor>"
    "</info-data></Triggered-Location-Report>",
};

xmlDocPtr parse(int i) {
    return xmlReadMemory(kDocs[i], static_cast<int>(strlen(kDocs[i])), nullptr, nullptr, 0);
}

void BM_Encode(benchmark::State& state) {
    xmlDocPtr doc = parse(static_cast<int>(state.range(0)));
    u8 out[LIP_EXI_STREAM_BYTES];
    int len = 0;
    for (auto _ : state) {
        len = lip_exi_encode(doc, out);
        benchmark::DoNotOptimize(len);
    }
    state.counters["stream_bytes"] = len;
    xmlFreeDoc(doc);
}

void BM_Decode(benchmark::State& state) {
    xmlDocPtr doc = parse(static_cast<int>(state.range(0)));
    u8 out[LIP_EXI_STREAM_BYTES];
    const int len = lip_exi_encode(doc, out);
    xmlFreeDoc(doc);
    for (auto _ : state) {
        xmlDocPtr d = lip_exi_decode(out, static_cast<size_t>(len));
        benchmark::DoNotOptimize(d);
        lip_doc_free(d);
    }
    state.counters["stream_bytes"] = len;
}

}  // namespace

// 0: registration request, 1: triggered answer, 2: triggered report.
BENCHMARK(BM_Encode)->DenseRange(0, 2);
BENCHMARK(BM_Decode)->DenseRange(0, 2);
BENCHMARK_MAIN();
