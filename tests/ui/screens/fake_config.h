// tests/ui/screens/fake_config.h: a small database 1 held in maps, for the list providers'
// tests. The test links with the configuration readers wrapped (see CMakeLists.txt): fields are
// (ConfigFieldId, instance) -> elements, texts (ConfigFieldId, instance) -> string; a record's
// count is one more than the highest instance any of its fields holds.
#pragma once
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/types.h"

namespace fake_config {

struct Db {
    std::map<std::pair<u32, u32>, std::vector<u32>> fields;
    std::map<std::pair<u32, u32>, std::string> texts;
    bool open = true;
};
inline Db db;

inline void reset() { db = Db{}; }
inline void set(u32 id, u32 instance, std::vector<u32> v) { db.fields[{id, instance}] = std::move(v); }
inline void set(u32 id, u32 instance, u32 v) { db.fields[{id, instance}] = {v}; }
inline void text(u32 id, u32 instance, const std::string &s) { db.texts[{id, instance}] = s; }
// A list item (record 0x49): name, type, next, previous, target.
inline void item(u16 n, const std::string &name, u8 type, u16 next, u16 prev, u16 target) {
    text(0x14900, n, name);
    set(0x14901, n, type);
    set(0x14902, n, next);
    set(0x14903, n, prev);
    set(0x14904, n, target);
}
inline const std::vector<u32> *find(u32 id, u32 instance) {
    const auto it = db.fields.find({id, instance});
    return it == db.fields.end() ? nullptr : &it->second;
}
inline u16 count(u32 id) {
    u32 n = 0;
    for (const auto &[k, v] : db.fields) {
        if ((k.first >> 8) == (id >> 8)) {
            n = std::max(n, k.second + 1);
        }
    }
    for (const auto &[k, v] : db.texts) {
        if ((k.first >> 8) == (id >> 8)) {
            n = std::max(n, k.second + 1);
        }
    }
    return static_cast<u16>(n);
}

}  // namespace fake_config

// The wrapped readers (one test program includes this header once).
extern "C" {
bool __wrap__Z10db_is_openj(u32) { return fake_config::db.open; }
bool __wrap__Z15db_has_instanceP10LbmVersionjj(void *, u32 id, u32 instance) {
    return fake_config::find(id, instance) != nullptr ||
           fake_config::db.texts.count({id, instance}) != 0;
}
u8 __wrap__Z22db_field_element_countP10LbmVersionjt(void *, u32 id, u16 instance) {
    const auto *v = fake_config::find(id, instance);
    return v != nullptr ? static_cast<u8>(v->size()) : 0;
}
u16 __wrap__Z15db_record_countP10LbmVersionj(void *, u32 id) { return fake_config::count(id); }
u32 __wrap__Z13db_read_fieldP10LbmVersionjtthbb(void *, u32 id, u16 instance, u16 element,
                                                        u8, bool, bool) {
    const auto *v = fake_config::find(id, instance);
    return v != nullptr && element < v->size() ? (*v)[element] : 0;
}
u16 __wrap__Z13db_read_arrayP10LbmVersionjtthPvb(void *, u32 id, u16 instance, u16 max,
                                                        u8 format, void *out, bool) {
    const auto *v = fake_config::find(id, instance);
    if (v == nullptr) {
        return 0;
    }
    const u16 n = static_cast<u16>(std::min<size_t>(max, v->size()));
    for (u16 i = 0; i < n; ++i) {
        switch (format & 3) {
        case 0: static_cast<u8 *>(out)[i] = static_cast<u8>((*v)[i]); break;
        case 1: static_cast<u16 *>(out)[i] = static_cast<u16>((*v)[i]); break;
        default: static_cast<u32 *>(out)[i] = (*v)[i]; break;
        }
    }
    return n;
}
u16 __wrap__Z14db_read_stringP10LbmVersionjttjPcb(void *, u32 id, u16 instance, u16 size,
                                                         u32, char *out, bool) {
    std::memset(out, 0, size);
    const auto it = fake_config::db.texts.find({id, instance});
    if (it == fake_config::db.texts.end()) {
        return 0;
    }
    const size_t n = std::min<size_t>(size, it->second.size());
    std::memcpy(out, it->second.data(), n);
    return static_cast<u16>(n);
}
bool __wrap__Z13db_find_rangeP10LbmVersionjjPtS1_(void *, u32 id, u32 key, u16 *first,
                                                         u16 *last) {
    u32 lo = *first;
    while (lo < *last) {
        const auto *v = fake_config::find(id, lo);
        if (v != nullptr && !v->empty() && (*v)[0] == key) {
            break;
        }
        ++lo;
    }
    if (lo >= *last) {
        *first = *last;
        return false;
    }
    u32 hi = lo;
    while (hi < *last) {
        const auto *v = fake_config::find(id, hi);
        if (v == nullptr || v->empty() || (*v)[0] != key) {
            break;
        }
        ++hi;
    }
    *first = static_cast<u16>(lo);
    *last = static_cast<u16>(hi);
    return true;
}
}
