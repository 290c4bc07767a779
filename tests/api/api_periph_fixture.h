// tests/api/api_periph_fixture.h: requests with Uri-Query options and bodies to the interface of
// api_group_fixture.h, the text of an error reply, and the answer of a postponed request.
#pragma once
#include <string>
#include <vector>

#include "tests/api/api_group_fixture.h"

// gcc 12 sees the default token of the acknowledgements built inline below as maybe
// uninitialised (a false positive of its inlining).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace apitest {

class ApiPeriphTest : public ApiGroupTest {
  protected:
    // A request; the datagrams the radio sent back (acknowledged when confirmable).
    static std::vector<coaptest::Reply> exchange(u32 code, const std::string &path,
                                                 const std::vector<std::string> &queries = {},
                                                 const std::vector<u8> &payload = {}) {
        coaptest::Wire w;
        w.code = code;
        w.mid = next_mid();
        w.options = coaptest::path(path);
        for (const std::string &q : queries) {
            w.options.push_back({COAP_OPT_URI_QUERY, {q.begin(), q.end()}});
        }
        w.payload = payload;
        send(w);
        std::vector<coaptest::Reply> r = take();
        for (const coaptest::Reply &x : r) {
            ack(x);
        }
        return r;
    }
    // The one answer of a request (its code 0 when none or several came).
    static coaptest::Reply answer(u32 code, const std::string &path,
                                  const std::vector<std::string> &queries = {},
                                  const std::vector<u8> &payload = {}) {
        std::vector<coaptest::Reply> r = exchange(code, path, queries, payload);
        EXPECT_EQ(r.size(), 1u);
        return r.size() == 1 ? r[0] : coaptest::Reply{};
    }
    // The text of an error reply, behind its site id.
    static std::string text(const coaptest::Reply &r) {
        const size_t colon = r.payload.find(':');
        return colon == std::string::npos ? r.payload : r.payload.substr(colon + 1);
    }
    // The separate answer of a postponed request, as the interface calls it again.
    static coaptest::Reply separate(u32 max_seconds = 40) {
        for (u32 i = 0; i < max_seconds * 2; ++i) {
            kernel_advance_ms(500);
            run();
            std::vector<coaptest::Reply> r = take();
            for (const coaptest::Reply &x : r) {
                ack(x);
            }
            for (const coaptest::Reply &x : r) {
                if (x.code != COAP_CODE_EMPTY) {
                    return x;
                }
            }
        }
        return {};
    }
};

#pragma GCC diagnostic pop

// A protocol-buffer body: varint and string fields by tag.
struct PbBody {
    std::vector<u8> b;
    PbBody &v(u8 tag, u64 value) {
        b.push_back(static_cast<u8>(tag << 3));
        do {
            const u8 low = static_cast<u8>(value & 0x7F);
            value >>= 7;
            b.push_back(static_cast<u8>(value != 0 ? low | 0x80 : low));
        } while (value != 0);
        return *this;
    }
    PbBody &s(u8 tag, const std::string &text) {
        b.push_back(static_cast<u8>(tag << 3 | 2));
        b.push_back(static_cast<u8>(text.size()));
        b.insert(b.end(), text.begin(), text.end());
        return *this;
    }
};

// One field of a protocol-buffer body as read by hand off the wire: varints and
// length-delimited fields only (what these bodies use).
struct PbField {
    u32 tag;
    u64 value;          // a varint
    std::string bytes;  // a length-delimited field
};
inline bool pb_fields(const std::string &body, std::vector<PbField> *out) {
    size_t at = 0;
    auto varint = [&](u64 *v) {
        *v = 0;
        for (u32 shift = 0; shift < 64 && at < body.size(); shift += 7) {
            const u8 b = static_cast<u8>(body[at++]);
            *v |= u64{b & 0x7Fu} << shift;
            if ((b & 0x80) == 0) {
                return true;
            }
        }
        return false;
    };
    while (at < body.size()) {
        u64 key = 0;
        if (!varint(&key)) {
            return false;
        }
        PbField f{static_cast<u32>(key >> 3), 0, {}};
        if ((key & 7) == 0) {
            if (!varint(&f.value)) {
                return false;
            }
        } else if ((key & 7) == 2) {
            u64 n = 0;
            if (!varint(&n) || n > body.size() - at) {
                return false;
            }
            f.bytes = body.substr(at, n);
            at += n;
        } else {
            return false;
        }
        out->push_back(f);
    }
    return true;
}
inline std::vector<PbField> pb_fields(const std::string &body) {
    std::vector<PbField> out;
    EXPECT_TRUE(pb_fields(body, &out)) << "not a protocol-buffer body";
    return out;
}

}  // namespace apitest
