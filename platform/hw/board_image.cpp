// platform/hw/board_image.cpp: the program image's bounds, from the loaded files' segments.
#include "platform/hw/board_image.h"

#include <dlfcn.h>
#include <link.h>

#include <array>
#include <cstdint>

namespace {

struct Range {
    uintptr_t lo = 0;
    uintptr_t hi = 0;
    bool holds(uintptr_t a) const { return a >= lo && a < hi; }
};

// The main program and the file this code is in (the same file unless the firmware is a shared
// library): their executable segments, and their writable segments less the part made read-only
// after relocation (the global offset table, constant tables of pointers).
struct Image {
    std::array<Range, 8> code{};
    std::array<Range, 8> data{};
    u32 code_count = 0;
    u32 data_count = 0;
    u32 files_seen = 0;
};

void add(std::array<Range, 8> &ranges, u32 &count, Range r) {
    if (r.hi > r.lo && count < ranges.size()) {
        ranges[count++] = r;
    }
}

int collect(dl_phdr_info *info, size_t, void *arg) {
    auto *image = static_cast<Image *>(arg);
    const auto self = reinterpret_cast<uintptr_t>(&collect);
    bool main_program = info->dlpi_name == nullptr || info->dlpi_name[0] == '\0';
    bool holds_self = false;
    Range relro;
    for (u32 i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr) &ph = info->dlpi_phdr[i];
        const Range r{info->dlpi_addr + ph.p_vaddr, info->dlpi_addr + ph.p_vaddr + ph.p_memsz};
        if (ph.p_type == PT_LOAD && (ph.p_flags & PF_X) != 0 && r.holds(self)) {
            holds_self = true;
        }
        if (ph.p_type == PT_GNU_RELRO) {
            relro = r;
        }
    }
    // The vDSO may come without a name too; the main program is the first file listed.
    main_program = main_program && image->files_seen++ == 0;
    if (!main_program && !holds_self) {
        return 0;
    }
    for (u32 i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr) &ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD) {
            continue;
        }
        Range r{info->dlpi_addr + ph.p_vaddr, info->dlpi_addr + ph.p_vaddr + ph.p_memsz};
        if ((ph.p_flags & PF_X) != 0) {
            add(image->code, image->code_count, r);
        } else if ((ph.p_flags & PF_W) != 0) {
            if (relro.lo >= r.lo && relro.lo < r.hi) {
                r.lo = relro.hi > r.lo ? relro.hi : r.lo;
            }
            add(image->data, image->data_count, r);
        }
    }
    return 0;
}

const Image &image() {
    static const Image kImage = [] {
        Image i;
        dl_iterate_phdr(collect, &i);
        return i;
    }();
    return kImage;
}

bool within(const std::array<Range, 8> &ranges, u32 count, const void *p) {
    const auto a = reinterpret_cast<uintptr_t>(p);
    for (u32 i = 0; i < count; ++i) {
        if (ranges[i].holds(a)) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool board_image_code(const void *p) { return within(image().code, image().code_count, p); }

bool board_image_data(const void *p) { return within(image().data, image().data_count, p); }

u64 board_image_offset(const void *code) {
    Dl_info info{};
    if (dladdr(code, &info) == 0 || info.dli_fbase == nullptr) {
        return reinterpret_cast<uintptr_t>(code);
    }
    return reinterpret_cast<uintptr_t>(code) - reinterpret_cast<uintptr_t>(info.dli_fbase);
}
