// sockets/net_buf.cpp: packet buffers, the stack's pbuf chains as the firmware sees them.
//
// Every operation checks the chain it is given before it trusts its lengths. Buffers come from the
// stack's own bounded heap; running out returns null and is counted, never a stop.
#include <cstring>

#include "BaseLibrary/bytebuffer.h"
#include "hooks/evlog.h"
#include "hooks/fatal.h"
#include "lwip/pbuf.h"
#include "lwip/stats.h"
#include "platform/kernel/kernel.h"
#include "sockets/net_socket.h"
#include "sockets/net_socket_internal.h"

namespace {

pbuf *pb(NetBuf *b) { return reinterpret_cast<pbuf *>(b); }
const pbuf *pb(const NetBuf *b) { return reinterpret_cast<const pbuf *>(b); }
NetBuf *nb(pbuf *p) { return reinterpret_cast<NetBuf *>(p); }

u32 g_fail_allocs;  // for tests: allocations still to refuse

}  // namespace

void net_buf_check(const NetBuf *chain) {
    for (const pbuf *p = pb(chain); p != nullptr; p = p->next) {
        const u32 rest = p->next != nullptr ? p->next->tot_len : 0;
        if (p->payload == nullptr || p->tot_len != p->len + rest) {
            fatal(p->tot_len, p->len, SYS_HERE());
        }
    }
}

NetBuf *net_buf_alloc(u16 length) {
    {
        KSchedGuard guard;
        if (g_fail_allocs != 0) {
            --g_fail_allocs;
            return nullptr;
        }
    }
    return nb(pbuf_alloc(PBUF_RAW, length, PBUF_RAM));  // the stack's statistics count a failure
}

void net_buf_free(NetBuf *chain) {
    if (chain == nullptr) {
        return;
    }
    net_buf_check(chain);
    pbuf_free(pb(chain));
}

u16 net_buf_len(const NetBuf *chain) {
    net_buf_check(chain);
    return chain != nullptr ? pb(chain)->tot_len : 0;
}

u16 net_buf_copy_out(const NetBuf *chain, void *out, u16 length) {
    net_buf_check(chain);
    if (chain == nullptr) {
        return 0;
    }
    return pbuf_copy_partial(pb(chain), out, length, 0);
}

u16 net_buf_copy_in(NetBuf *chain, const void *data, u16 length) {
    net_buf_check(chain);
    const u8 *from = static_cast<const u8 *>(data);
    u16 done = 0;
    for (pbuf *p = pb(chain); p != nullptr && done < length; p = p->next) {
        const u16 n = static_cast<u16>(p->len < length - done ? p->len : length - done);
        std::memcpy(p->payload, from + done, n);
        done = static_cast<u16>(done + n);
    }
    return done;
}

NetBuf *net_buf_copy(const NetBuf *chain) {
    const u16 n = net_buf_len(chain);
    NetBuf *copy = net_buf_alloc(n);
    if (copy != nullptr && n != 0) {
        pbuf_copy_partial(pb(chain), pb(copy)->payload, n, 0);
    }
    return copy;
}

void net_buf_cat(NetBuf *head, NetBuf *tail) {
    if (head == nullptr || tail == nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    net_buf_check(head);
    net_buf_check(tail);
    const u32 total = static_cast<u32>(pb(head)->tot_len) + pb(tail)->tot_len;
    if (total > 0xFFFF) {  // the chain's length would wrap
        fatal(total, 0xFFFF, SYS_HERE());
    }
    pbuf_cat(pb(head), pb(tail));
}

void net_buf_consume(NetBuf **holder, void *out, u16 length, u16 *offset) {
    if (holder == nullptr || out == nullptr || offset == nullptr || *holder == nullptr) {
        fatal(0, 0, SYS_HERE());
    }
    net_buf_check(*holder);
    pbuf *p = pb(*holder);
    if (static_cast<u32>(*offset) + length > p->tot_len) {
        fatal(length, p->tot_len, SYS_HERE());
    }
    u8 *to = static_cast<u8 *>(out);
    u16 at = *offset;
    while (length > 0 || (p != nullptr && at == p->len && p->len != 0)) {
        const u16 left = static_cast<u16>(p->len - at);
        const u16 step = left < length ? left : length;
        std::memcpy(to, static_cast<const u8 *>(p->payload) + at, step);
        to += step;
        length = static_cast<u16>(length - step);
        at = static_cast<u16>(at + step);
        if (at == p->len) {  // this segment is used up: keep the rest, free just this one
            pbuf *next = p->next;
            if (next != nullptr) {
                pbuf_ref(next);
            }
            if (pbuf_free(p) != 1) {
                fatal(0, 0, SYS_HERE());
            }
            p = next;
            at = 0;
        }
    }
    *holder = nb(p);
    *offset = at;
}

u8 *net_buf_to_heap(const NetBuf *chain, u16 *length) {
    *length = net_buf_len(chain);
    if (*length == 0) {
        return nullptr;
    }
    u8 *block = static_cast<u8 *>(net_heap_alloc(*length));
    const u16 copied = pbuf_copy_partial(pb(chain), block, *length, 0);
    if (copied != *length) {
        fatal(copied, *length, SYS_HERE());
    }
    return block;
}

ByteBuffer *net_buf_to_bytebuf(const NetBuf *chain) {
    const u16 n = net_buf_len(chain);
    u8 *block = static_cast<u8 *>(net_heap_alloc(n != 0 ? n : 1));
    const u16 copied = n != 0 ? pbuf_copy_partial(pb(chain), block, n, 0) : 0;
    if (copied != n) {
        evlog_record(NET_EVLOG_BUF_SHORT_COPY, SYS_HERE(), copied, n);
    }
    return bbuf_create_full(block, copied, BBUF_OWNED);
}

ByteBuffer *net_buf_take_to_bytebuf(NetBuf *chain) {
    ByteBuffer *bytes = net_buf_to_bytebuf(chain);
    net_buf_free(chain);
    return bytes;
}

NetBuf *net_buf_from_bytebuf(ByteBuffer *bytes) {
    const u16 n = bytes->unread;
    NetBuf *b = net_buf_alloc(n);
    if (b == nullptr) {
        return nullptr;
    }
    // One segment; the byte buffer's positions stay where they are.
    const u16 copied = bbuf_peek_at(bytes, pb(b)->payload, n, bytes->read_pos);
    if (copied != n) {
        evlog_record(NET_EVLOG_BUF_SHORT_COPY, SYS_HERE(), copied, n);
    }
    return b;
}

NetBuf *net_buf_take_from_bytebuf(ByteBuffer *bytes) {
    NetBuf *b = net_buf_from_bytebuf(bytes);
    bbuf_free(bytes);
    return b;
}

u32 net_stack_alloc_failures(void) {
    KSchedGuard guard;
    u32 n = lwip_stats.mem.err;
    for (const stats_mem *pool : lwip_stats.memp) {
        if (pool != nullptr) {
            n += pool->err;
        }
    }
    return n;
}

void net_test_fail_allocs(u32 count) {
    KSchedGuard guard;
    g_fail_allocs = count;
}
