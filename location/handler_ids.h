// location/handler_ids.h: a small table of callbacks named by id in messages, in place of their
// addresses: a requester registers its callback once and sends the id; the receiver looks the id
// up and drops one that was never registered.
#pragma once
#include "platform/types.h"

template <typename Fn, u32 N>
struct HandlerIds {
    Fn slots[N] = {};

    // The callback's id, 1..N (the same id for the same callback); 0 when null or the table is
    // full.
    u32 add(Fn fn) {
        if (fn == nullptr) {
            return 0;
        }
        for (u32 i = 0; i < N; ++i) {
            if (slots[i] == fn) {
                return i + 1;
            }
        }
        for (u32 i = 0; i < N; ++i) {
            if (slots[i] == nullptr) {
                slots[i] = fn;
                return i + 1;
            }
        }
        return 0;
    }
    // The callback of an id; null for an id never registered.
    Fn find(u32 id) const { return id >= 1 && id <= N ? slots[id - 1] : nullptr; }
    void clear() {
        for (Fn &f : slots) {
            f = nullptr;
        }
    }
};
