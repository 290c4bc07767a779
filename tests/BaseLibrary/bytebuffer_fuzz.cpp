// tests/BaseLibrary/bytebuffer_fuzz.cpp: the byte buffer driven by a script of operations from
// the input, checked after every step against a plain model of its bytes, positions and unread
// count; at the end of every input the heap holds what it held before.
//
// Input: one byte of segment count (1 to 4), one length byte per segment, then operations of an
// opcode byte and its argument bytes (lengths and offsets are u16, big-endian; data comes from
// the input that follows).
#include <cstdint>
#include <cstring>
#include <vector>

#include "BaseLibrary/bytebuffer.h"
#include "platform/kernel/kernel.h"
#include "platform/libc/libc_heap.h"
#include "hooks/heap.h"

namespace {

// memcpy and memcmp of no bytes, where an empty vector's data() may be null.
void copy_bytes(void *to, const void *from, size_t n) {
    if (n != 0) {
        std::memcpy(to, from, n);
    }
}
int compare_bytes(const void *a, const void *b, size_t n) {
    return n == 0 ? 0 : std::memcmp(a, b, n);
}

struct Script {
    const u8 *p;
    size_t left;
    bool has(size_t n) const { return left >= n; }
    u8 byte() {
        if (left == 0) {
            return 0;
        }
        --left;
        return *p++;
    }
    u16 u16be() { return static_cast<u16>((byte() << 8) | byte()); }
    std::vector<u8> bytes(size_t n) {
        n = n < left ? n : left;
        std::vector<u8> v(p, p + n);
        p += n;
        left -= n;
        return v;
    }
};

struct Model {
    std::vector<u8> bytes;
    std::vector<u16> segs;  // segment lengths
    u16 rp = 0, wp = 0, unread = 0;
    u16 total() const { return static_cast<u16>(bytes.size()); }
    static u16 room(u16 total, u16 from, u16 n) {
        return from >= total ? 0 : (n < total - from ? n : static_cast<u16>(total - from));
    }
};

[[noreturn]] void fail() { __builtin_trap(); }
void require(bool ok) {
    if (!ok) {
        fail();
    }
}

u16 sat_add(u16 a, u16 b) { return static_cast<u16>(a + b > 0xFFFF ? 0xFFFF : a + b); }
u16 sat_sub(u16 a, u16 b) { return a > b ? static_cast<u16>(a - b) : 0; }

template <class W>
std::vector<u8> to_bytes(const std::vector<W> &words, u16 n) {
    std::vector<u8> out(n);
    for (u16 i = 0; i < n; ++i) {
        out[i] = static_cast<u8>(words[i / sizeof(W)] >> (8 * (sizeof(W) - 1 - i % sizeof(W))));
    }
    return out;
}

template <class W>
std::vector<W> from_bytes(const u8 *bytes, u16 n) {
    std::vector<W> out((n + sizeof(W) - 1) / sizeof(W), 0);
    for (u16 i = 0; i < n; ++i) {
        out[i / sizeof(W)] = static_cast<W>(out[i / sizeof(W)] |
                                            (W{bytes[i]} << (8 * (sizeof(W) - 1 - i % sizeof(W)))));
    }
    return out;
}

template <class W>
std::vector<W> words_from(Script &s, u16 nbytes) {
    std::vector<u8> raw = s.bytes((nbytes + sizeof(W) - 1) / sizeof(W) * sizeof(W));
    raw.resize((nbytes + sizeof(W) - 1) / sizeof(W) * sizeof(W), 0);
    std::vector<W> words(raw.size() / sizeof(W));
    for (size_t i = 0; i < words.size(); ++i) {
        W w = 0;
        for (size_t k = 0; k < sizeof(W); ++k) {
            w = static_cast<W>((w << 8) | raw[i * sizeof(W) + k]);
        }
        words[i] = w;
    }
    return words;
}

void check_same(ByteBuffer *b, const Model &m) {
    require(bbuf_size(b) == m.total());
    require(b->read_pos == m.rp && b->write_pos == m.wp && bbuf_unread(b) == m.unread);
    std::vector<u8> all(m.total() + 1);
    require(bbuf_peek(b, 0, all.data(), static_cast<u16>(all.size())) == m.total());
    require(compare_bytes(all.data(), m.bytes.data(), m.total()) == 0);
    u16 sum = 0;
    const BufferSegment *seg = b->chain;
    for (u16 len : m.segs) {
        require(seg != nullptr && seg->seg_len == len && seg->chain_len == m.total() - sum);
        sum = static_cast<u16>(sum + len);
        seg = seg->next;
    }
    require(seg == nullptr);
}

void run(Script &s) {
    Model m;
    const u8 nsegs = static_cast<u8>(s.byte() % 4 + 1);
    ByteBuffer *b = nullptr;
    for (u8 i = 0; i < nsegs; ++i) {
        const u16 len = s.byte();
        std::vector<u8> init(len, static_cast<u8>(i + 1));
        if (b == nullptr) {
            u8 *storage = static_cast<u8 *>(mem_alloc(len));
            copy_bytes(storage, init.data(), len);
            b = bbuf_create_empty(storage, len, BBUF_OWNED);
        } else {
            require(bbuf_chain_append(b->chain, bbuf_seg_create_copy(init.data(), len)) == b->chain);
        }
        m.bytes.insert(m.bytes.end(), init.begin(), init.end());
        m.segs.push_back(len);
    }
    check_same(b, m);

    for (int step = 0; step < 64 && s.has(1); ++step) {
        const u8 op = s.byte() % 19;
        switch (op) {
        case 0: {  // write
            std::vector<u8> d = s.bytes(s.byte());
            const u16 n = Model::room(m.total(), m.wp, static_cast<u16>(d.size()));
            require(bbuf_write(b, d.data(), static_cast<u16>(d.size())) == n);
            if (n != 0) {
                copy_bytes(m.bytes.data() + m.wp, d.data(), n);
            }
            m.wp = static_cast<u16>(m.wp + n);
            m.unread = sat_add(m.unread, n);
            break;
        }
        case 1: {  // read
            const u16 want = s.byte();
            std::vector<u8> out(want);
            const u16 n = Model::room(m.total(), m.rp, want);
            require(bbuf_read(b, out.data(), want) == n);
            require(n == 0 || compare_bytes(out.data(), m.bytes.data() + m.rp, n) == 0);
            m.rp = static_cast<u16>(m.rp + n);
            m.unread = sat_sub(m.unread, n);
            break;
        }
        case 2: {  // peek
            const u16 off = s.u16be() % 1024;
            const u16 want = s.byte();
            std::vector<u8> out(want);
            const u16 n = Model::room(m.total(), off, want);
            require(bbuf_peek(b, off, out.data(), want) == n);
            require(compare_bytes(out.data(), m.bytes.data() + (n ? off : 0), n) == 0);
            break;
        }
        case 3: {  // write at an offset
            const u16 off = s.u16be() % 1024;
            std::vector<u8> d = s.bytes(s.byte());
            const u16 n = Model::room(m.total(), off, static_cast<u16>(d.size()));
            require(bbuf_write_at_raw(b, d.data(), static_cast<u16>(d.size()), off) == n);
            copy_bytes(m.bytes.data() + (n ? off : 0), d.data(), n);
            break;
        }
        case 4:
        case 6: {  // write words
            const u16 nbytes = s.byte();
            const u16 n = Model::room(m.total(), m.wp, nbytes);
            std::vector<u8> image;
            if (op == 4) {
                std::vector<u16> w = words_from<u16>(s, nbytes);
                require(bbuf_write_u16s(b, w.data(), nbytes) == n);
                image = to_bytes(w, n);
            } else {
                std::vector<u32> w = words_from<u32>(s, nbytes);
                require(bbuf_write_u32s(b, w.data(), nbytes) == n);
                image = to_bytes(w, n);
            }
            if (n != 0) {
                copy_bytes(m.bytes.data() + m.wp, image.data(), n);
            }
            m.wp = static_cast<u16>(m.wp + n);
            m.unread = sat_add(m.unread, n);
            break;
        }
        case 5:
        case 7: {  // read words: bounded by the unread count and the end of the chain
            const u16 nbytes = s.byte();
            const u16 n = Model::room(m.total(), m.rp, nbytes < m.unread ? nbytes : m.unread);
            if (op == 5) {
                std::vector<u16> w((nbytes + 1) / 2 + 1, 0xEEEE);
                require(bbuf_read_u16s(b, w.data(), nbytes) == n);
                const std::vector<u16> want = from_bytes<u16>(m.bytes.data() + (n ? m.rp : 0), n);
                require(std::equal(want.begin(), want.end(), w.begin()));
            } else {
                std::vector<u32> w((nbytes + 3) / 4 + 1, 0xEEEEEEEE);
                require(bbuf_read_u32s(b, w.data(), nbytes) == n);
                const std::vector<u32> want = from_bytes<u32>(m.bytes.data() + (n ? m.rp : 0), n);
                require(std::equal(want.begin(), want.end(), w.begin()));
            }
            m.rp = static_cast<u16>(m.rp + n);
            m.unread = sat_sub(m.unread, n);
            break;
        }
        case 8: {  // u16 words at an offset: all or nothing
            const u16 off = s.u16be() % 1024;
            const u16 nbytes = s.byte();
            std::vector<u16> w = words_from<u16>(s, nbytes);
            const bool fits = u32{off} + nbytes <= m.total();
            require(bbuf_write_u16s_at(b, off, w.data(), nbytes) == (fits ? 1 : 0));
            if (fits) {
                const std::vector<u8> image = to_bytes(w, nbytes);
                copy_bytes(m.bytes.data() + off, image.data(), nbytes);
            }
            break;
        }
        case 9: {
            const u16 off = s.u16be() % 1024;
            const u16 nbytes = s.byte();
            std::vector<u16> w((nbytes + 1) / 2 + 1, 0xEEEE);
            const u16 n = off > m.total() ? 0 : Model::room(m.total(), off, nbytes);
            require(bbuf_peek_u16s_at(b, off, w.data(), nbytes) == n);
            const std::vector<u16> want = from_bytes<u16>(m.bytes.data() + (n ? off : 0), n);
            require(std::equal(want.begin(), want.end(), w.begin()));
            break;
        }
        case 10: {  // remove, within the first segment
            const u16 off = s.byte();
            const u16 n = s.byte();
            const u32 end = u32{off} + n;
            const bool ok = !m.segs.empty() && end <= m.total() && end <= m.segs[0];
            require(bbuf_remove(b, off, n) == (ok ? 1 : 0));
            if (ok && n > 0) {  // removing no bytes leaves the buffer as it is
                std::memmove(m.bytes.data() + off, m.bytes.data() + end, m.segs[0] - end);
                m.unread = sat_sub(m.unread, n);
                m.wp = sat_sub(m.wp == 0 ? m.total() : m.wp, n);
                if (m.rp > m.wp) {
                    m.rp = m.wp;
                }
            }
            break;
        }
        case 11: {  // drop the front
            const u16 n = s.byte();
            bbuf_drop_front(b, n);
            m.bytes.erase(m.bytes.begin(), m.bytes.begin() + (n < m.total() ? n : m.total()));
            u32 left = n;  // past the total, empty segments at the end go too
            while (!m.segs.empty() && left > 0 && left >= m.segs[0]) {
                left -= m.segs[0];
                m.segs.erase(m.segs.begin());
            }
            if (left > 0) {
                m.segs[0] = static_cast<u16>(m.segs[0] - left);
            }
            m.rp = sat_sub(m.rp, n);
            m.wp = sat_sub(m.wp, n);
            m.unread = sat_sub(m.unread, n);
            break;
        }
        case 12:
        case 13:
        case 14: {  // setters
            const u16 v = s.u16be() % 1024;
            const int ok = v <= m.total() ? 1 : 0;
            int got = 0;
            if (op == 12) {
                got = bbuf_set_read_pos(b, v);
                m.rp = ok ? v : m.rp;
            } else if (op == 13) {
                got = bbuf_set_write_pos(b, v);
                m.wp = ok ? v : m.wp;
            } else {
                got = bbuf_set_unread(b, v);
                m.unread = ok ? v : m.unread;
            }
            require(got == ok);
            break;
        }
        case 15:
        case 16: {  // a new owned segment in front or at the end
            std::vector<u8> d = s.bytes(s.byte());
            const u16 len = static_cast<u16>(d.size());
            u8 *owned = static_cast<u8 *>(mem_alloc(len));
            copy_bytes(owned, d.data(), len);
            if (op == 15) {
                require(bbuf_prepend(b, owned, len, BBUF_OWNED) == 1);
                m.bytes.insert(m.bytes.begin(), d.begin(), d.end());
                m.segs.insert(m.segs.begin(), len);
                m.wp = sat_add(m.wp, len);
                m.unread = sat_add(m.unread, len);
            } else {
                require(bbuf_append_segment(b, owned, len, BBUF_OWNED) == b->chain);
                m.bytes.insert(m.bytes.end(), d.begin(), d.end());
                m.segs.push_back(len);
            }
            break;
        }
        case 17: {
            const u8 v = s.byte();
            const u16 n = Model::room(m.total(), m.wp, 1);
            require(bbuf_write_byte(b, v) == n);
            if (n) {
                m.bytes[m.wp++] = v;
                m.unread = sat_add(m.unread, 1);
            }
            break;
        }
        default:
            require(bbuf_validate(b, 1, 77) == 77);
            break;
        }
        // A buffer whose every byte was dropped keeps one empty segment.
        if (m.segs.empty() && b->chain->seg_len == 0 && b->chain->next == nullptr) {
            m.segs.push_back(0);
        }
        check_same(b, m);
    }
    bbuf_free(b);
}

u32 live_blocks() {
    MemHeapStats st{};
    mem_heap_stats(&st);
    return st.live_blocks;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool ready = [] {
        kernel_init(KConfig{});
        libc_heap_init();
        mem_heap_init();
        return true;
    }();
    (void)ready;
    const u32 before = live_blocks();
    Script s{data, size};
    run(s);
    require(live_blocks() == before);
    return 0;
}
