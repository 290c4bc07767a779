// platform/hw/regbus.cpp: address decoding for the register bus. Regions are few (tens), kept
// sorted by base; a lookup is a binary search behind a small cache of the regions last found
// (drivers touch a few registers very often: the timer's count, the serial peripheral bus's
// status and data, the interrupt controller). The accessors are specialised by width, and the
// cached lookup is inlined into each: an access that hits the cache costs a few compares and the
// model's call.
#include "platform/hw/regbus.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

std::vector<RegRegion> g_regions;  // sorted by base, never overlapping

u64 region_end(const RegRegion &r) { return u64{r.base} + r.size; }

// The regions last found, by bits 4 to 9 of the address (registers of one device are close
// together); emptied whenever the regions change.
constexpr u32 CACHE_SLOTS = 64;
std::array<const RegRegion *, CACHE_SLOTS> g_cache{};

u32 cache_slot(u32 addr) { return (addr >> 4) % CACHE_SLOTS; }

void cache_clear() { g_cache.fill(nullptr); }

// The region that holds [addr, addr + len), or null: the binary search behind the cache.
const RegRegion *regbus_search(u32 addr, u64 len) {
    auto it = std::upper_bound(g_regions.begin(), g_regions.end(), addr,
                               [](u32 a, const RegRegion &r) { return a < r.base; });
    if (it == g_regions.begin()) {
        return nullptr;
    }
    --it;
    if (u64{addr} + len > region_end(*it)) {
        return nullptr;
    }
    g_cache[cache_slot(addr)] = &*it;
    return &*it;
}

// The region that holds [addr, addr + len), or null.
inline const RegRegion *regbus_find(u32 addr, u64 len) {
    const RegRegion *c = g_cache[cache_slot(addr)];
    if (c != nullptr && addr >= c->base && u64{addr} + len <= region_end(*c)) {
        return c;
    }
    return regbus_search(addr, len);
}

// An access of Bits bits: routed to the region that owns the address; anything else ends the
// test. The width is a constant of each accessor, so the checks cost a mask each.
template <unsigned Bits>
inline const RegRegion &regbus_route(u32 addr) {
    if ((addr & (Bits / 8 - 1)) != 0) {
        regbus_fail(addr, Bits, "misaligned access");
    }
    const RegRegion *r = regbus_find(addr, Bits / 8);
    if (r == nullptr) {
        regbus_fail(addr, Bits, "no device owns this address");
    }
    return *r;
}

template <unsigned Bits>
inline u32 regbus_read(u32 addr) {
    const RegRegion &r = regbus_route<Bits>(addr);
    if (r.ops->read == nullptr) {
        regbus_fail(addr, Bits, "read of a register that is not read");
    }
    constexpr u32 mask = Bits == 32 ? 0xFFFFFFFFu : (1u << Bits) - 1;
    return r.ops->read(r.ctx, addr, Bits) & mask;
}

template <unsigned Bits>
inline void regbus_write(u32 addr, u32 value) {
    const RegRegion &r = regbus_route<Bits>(addr);
    if (r.ops->write == nullptr) {
        regbus_fail(addr, Bits, "write to a register that is not written");
    }
    r.ops->write(r.ctx, addr, value, Bits);
}

}  // namespace

u8 reg_read8(u32 addr) { return static_cast<u8>(regbus_read<8>(addr)); }
u16 reg_read16(u32 addr) { return static_cast<u16>(regbus_read<16>(addr)); }
u32 reg_read32(u32 addr) { return regbus_read<32>(addr); }
void reg_write8(u32 addr, u8 value) { regbus_write<8>(addr, value); }
void reg_write16(u32 addr, u16 value) { regbus_write<16>(addr, value); }
void reg_write32(u32 addr, u32 value) { regbus_write<32>(addr, value); }

void reg_read_block(u32 addr, void *dst, size_t len) {
    if (len == 0) {
        return;
    }
    const RegRegion *r = regbus_find(addr, len);
    if (r == nullptr) {
        regbus_fail(addr, 0, "block read not inside one device");
    }
    if (r->ops->read_block != nullptr) {
        r->ops->read_block(r->ctx, addr, dst, len);
        return;
    }
    if (r->ops->read == nullptr) {
        regbus_fail(addr, 0, "block read of a device that is not read");
    }
    u8 *out = static_cast<u8 *>(dst);
    for (size_t i = 0; i < len; ++i) {
        out[i] = static_cast<u8>(r->ops->read(r->ctx, addr + static_cast<u32>(i), 8));
    }
}

bool regbus_present(u32 addr) { return regbus_find(addr, 4) != nullptr; }

void regbus_attach(const RegRegion &region) {
    if (region.size == 0 || region_end(region) > 0x100000000ull) {
        regbus_fail(region.base, 0, "region is empty or wraps the address space");
    }
    if (region.ops == nullptr) {
        regbus_fail(region.base, 0, "region without ops");
    }
    for (const RegRegion &r : g_regions) {
        if (u64{region.base} < region_end(r) && u64{r.base} < region_end(region)) {
            std::fprintf(stderr, "regbus: region %s [0x%08X, +0x%X) overlaps %s [0x%08X, +0x%X)\n",
                         region.name != nullptr ? region.name : "?", region.base, region.size,
                         r.name != nullptr ? r.name : "?", r.base, r.size);
            regbus_fail(region.base, 0, "overlapping regions");
        }
    }
    auto at = std::upper_bound(g_regions.begin(), g_regions.end(), region.base,
                               [](u32 a, const RegRegion &r) { return a < r.base; });
    g_regions.insert(at, region);
    cache_clear();
}

void regbus_detach(u32 base) {
    auto it = std::find_if(g_regions.begin(), g_regions.end(),
                           [base](const RegRegion &r) { return r.base == base; });
    if (it == g_regions.end()) {
        regbus_fail(base, 0, "detach of a region that is not attached");
    }
    g_regions.erase(it);
    cache_clear();
}

void regbus_detach_all(void) {
    g_regions.clear();
    cache_clear();
}

void regbus_fail(u32 addr, unsigned bits, const char *why) {
    const RegRegion *r = regbus_find(addr, 1);
    const char *owner = r != nullptr && r->name != nullptr ? r->name : "no device";
    if (bits == 0) {
        std::fprintf(stderr, "regbus: %s: block access at 0x%08X (%s)\n", why, addr, owner);
    } else {
        std::fprintf(stderr, "regbus: %s: %u-bit access at 0x%08X (%s)\n", why, bits, addr, owner);
    }
    std::fflush(stderr);
    std::abort();
}
