// ui/engine/uisvc_layout.cpp
#include "ui/engine/uisvc_layout.h"

#include <array>

namespace {
constexpr std::array<UiLayoutEntry, UISVC_LAYOUT_ENTRIES> make_table() {
    std::array<UiLayoutEntry, UISVC_LAYOUT_ENTRIES> t{};
    for (u32 i = 0; i < UISVC_LAYOUT_ENTRIES; ++i) {
        t[i] = UiLayoutEntry{i, 2, 1, 0};
    }
    return t;
}
constexpr std::array<UiLayoutEntry, UISVC_LAYOUT_ENTRIES> kLayout = make_table();
}  // namespace

// MINIMAL BODY until the display layouts are built: every element in font 2, ink on paper.
const UiLayoutEntry *uisvc_layout_entry(u32 index) {
    return index < UISVC_LAYOUT_ENTRIES ? &kLayout[index] : nullptr;
}
