// sim/fsinspect.cpp: the file system read out of a flash image (see fsinspect.h).
#include "sim/fsinspect.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "platform/hw/cfi_flash_model.h"
#include "platform/kernel/kernel.h"
#include "sim/evlog_image.h"
#include "storage/flash.h"
#include "storage/lbm_format.h"
#include "storage/nv_store.h"
#include "storage/region1_layout.h"

namespace fsinspect {

std::vector<u8> volume_from_flash(std::span<const u8> flash, u32 volume, u32 blocks) {
    std::vector<u8> out(size_t{blocks} * FS_BLOCK_BYTES, 0xFF);
    std::vector<u8> rank(blocks, 0);  // 0 none, 1 valid, 2 commit-marked
    const u32 base = flash_address(FLASH_REGION_LBM, 0, 0);
    const u32 erase_blocks = flash_region_block_count(FLASH_REGION_LBM);
    for (u32 eb = 0; eb < erase_blocks; ++eb) {
        const size_t at = base + size_t{eb} * LBM_ERASE_BLOCK_BYTES;
        if (at + LBM_ERASE_BLOCK_BYTES > flash.size()) {
            break;
        }
        const u8 *blk = flash.data() + at;
        if (!lbm_block_header_marked(blk) ||
            (blk[1] != LBM_BLOCK_IN_USE && blk[1] != LBM_BLOCK_MOVED)) {
            continue;
        }
        for (u32 p = 0; p < LBM_PAGES; ++p) {
            const u8 *page = blk + lbm_page_offset(p);
            if (lbm_page_header_erased(page) || lbm_page_header_volume(page) != volume) {
                continue;
            }
            const u8 status = lbm_page_header_status(page);
            const u8 r = status == LBM_PAGE_COMMIT_MARKED ? 2 : status == LBM_PAGE_VALID ? 1 : 0;
            const u32 lb = lbm_page_header_block(page);
            if (r == 0 || lb >= blocks || r < rank[lb]) {
                continue;
            }
            rank[lb] = r;
            std::memcpy(out.data() + size_t{lb} * FS_BLOCK_BYTES, page + LBM_PAGE_HEADER_BYTES,
                        FS_BLOCK_BYTES);
        }
    }
    return out;
}

std::vector<u8> volume_from_file(const std::string &path, u32 volume, u32 blocks) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return {};
    }
    const u32 base = flash_address(FLASH_REGION_LBM, 0, 0);
    const size_t need = base + size_t{flash_region_block_count(FLASH_REGION_LBM)} * LBM_ERASE_BLOCK_BYTES;
    std::vector<u8> flash(need);
    in.read(reinterpret_cast<char *>(flash.data()), static_cast<std::streamsize>(need));
    if (static_cast<size_t>(in.gcount()) != need) {
        return {};
    }
    return volume_from_flash(flash, volume, blocks);
}

namespace {

RamVolume *self(void *context) { return static_cast<RamVolume *>(context); }

void check_range(RamVolume *v, u32 block, u32 offset, u32 length) {
    if (block >= v->blocks() || offset > FS_BLOCK_BYTES || length > FS_BLOCK_BYTES - offset) {
        std::fprintf(stderr, "fsinspect: access outside the volume: block %u, %u+%u\n", block,
                     offset, length);
        std::abort();
    }
}

void ram_read(void *context, u32 block, u32 offset, u32 length, void *dest) {
    check_range(self(context), block, offset, length);
    std::memcpy(dest, self(context)->block(block) + offset, length);
}
void ram_write(void *context, u32 block, u32 offset, u32 length, const void *data) {
    check_range(self(context), block, offset, length);
    std::memcpy(self(context)->block(block) + offset, data, length);
}
void ram_discard(void *context, u32 block) {
    check_range(self(context), block, 0, 0);
    std::memset(self(context)->block(block), 0xFF, FS_BLOCK_BYTES);
}

}  // namespace

RamVolume::RamVolume(std::vector<u8> bytes)
    : bytes_(std::move(bytes)), blocks_(static_cast<u32>(bytes_.size() / FS_BLOCK_BYTES)) {
    bytes_.resize(size_t{blocks_} * FS_BLOCK_BYTES);
}

FsDev RamVolume::dev() { return FsDev{this, blocks_, ram_read, ram_write, ram_discard}; }

FsVolume RamVolume::volume() {
    FsVolume v{};
    v.dev = dev();
    fs_quota_reset(&v);
    fs_vol_load_free(&v);
    return v;
}

std::vector<Entry> list(const FsDev &dev, const std::string &prefix) {
    std::vector<Entry> out;
    u8 link[2];
    dev.read(dev.context, 0, FS_HEADER_NEXT, 2, link);
    u32 next = u32{link[0]} << 8 | link[1];
    for (u32 seen = 0; next != 0 && next < dev.blocks && seen < dev.blocks; ++seen) {
        FileHandle h{};
        fs_load_header(dev, next, &h);
        const std::string name(h.name, strnlen(h.name, FS_NAME_BYTES));
        // Each name once, at the header a lookup (and so a read) finds.
        if (name.compare(0, prefix.size(), prefix) == 0 && fs_dir_is_first(dev, seen, h.name)) {
            out.push_back({name, h.size, next});
        }
        dev.read(dev.context, next, FS_HEADER_NEXT, 2, link);
        next = u32{link[0]} << 8 | link[1];
    }
    return out;
}

std::optional<std::vector<u8>> cat(const FsDev &dev, const std::string &name) {
    u32 prev;
    u32 block;
    u32 next;
    if (fs_dir_lookup(dev, name.c_str(), &prev, &block, &next) != 0 || block == 0) {
        return std::nullopt;
    }
    FileHandle h{};
    fs_load_header(dev, block, &h);
    // A size beyond what the volume can hold is damage.
    if (fs_blocks_needed(h.size) > dev.blocks) {
        return std::nullopt;
    }
    std::vector<u8> data(h.size);
    if (fs_read_data(dev, block, h.size, 0, h.size, data.data()) != 0) {
        return std::nullopt;
    }
    return data;
}

namespace {

void nv_image_read(void *context, u32 block, u32 offset, u32 length, void *dest) {
    const std::vector<u8> &image = *static_cast<const std::vector<u8> *>(context);
    const size_t at = size_t{block} * 512 + offset;
    if (at + length > image.size()) {
        std::memset(dest, 0xFF, length);  // beyond the volume reads as erased
        return;
    }
    std::memcpy(dest, image.data() + at, length);
}

// One NV item as the radio would read it at its next start: its bytes in hex, or its default.
int print_nv_item(const char *program, const char *path, const char *item_text) {
    char *end = nullptr;
    const unsigned long item = std::strtoul(item_text, &end, 0);
    if (end == item_text || *end != '\0' || item >= NV_ITEM_COUNT) {
        std::fprintf(stderr, "%s: %s is no NV item (0 to %u)\n", program, item_text,
                     NV_ITEM_COUNT - 1);
        return 2;
    }
    std::vector<u8> image = volume_from_file(path, NV_VOLUME, 128);
    if (image.empty()) {
        std::fprintf(stderr, "%s: %s is no flash image\n", program, path);
        return 1;
    }
    // The store's load takes its locks: a kernel of its own unless this process runs one.
    const bool own_kernel = !kernel_inited();
    if (own_kernel) {
        kernel_init(KConfig{});
    }
    nv_test_load_from(false, nv_image_read, &image);
    const u32 n = static_cast<u32>(item);
    std::vector<u8> value(nv_item_length(n));
    const int valid = nv_read(n, value.data(), static_cast<u32>(value.size()));
    nv_test_unload();
    if (own_kernel) {
        kernel_shutdown();
    }
    std::printf("NV item %u (%zu bytes%s):", n, value.size(), valid ? "" : ", its default");
    for (u8 b : value) {
        std::printf(" %02X", b);
    }
    std::printf("\n");
    return 0;
}

}  // namespace

std::optional<u32> inhibit_marker_counter(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    const u32 at = kFlashRegionTable[FLASH_REGION_PLATFORM].base + REGION1_INHIBIT_BASE;
    u8 area[REGION1_INHIBIT_END - REGION1_INHIBIT_BASE];
    if (!in.seekg(at) || !in.read(reinterpret_cast<char *>(area), sizeof area)) {
        return std::nullopt;
    }
    return region1_inhibit_counter(area);
}

namespace {
int print_markers(const char *program, const char *path) {
    const std::optional<u32> n = inhibit_marker_counter(path);
    if (!n.has_value()) {
        std::fprintf(stderr, "%s: %s is no flash image\n", program, path);
        return 1;
    }
    std::printf("permanent inhibit marker: %s (counter %u, %u changes left)\n",
                *n % 2 != 0 ? "set" : "clear", *n, REGION1_INHIBIT_STEPS - *n);
    return 0;
}
}  // namespace

int run(int argc, char **argv) {
    const bool evlog = argc == 3 && std::strcmp(argv[2], "evlog") == 0;
    const bool ls = argc >= 3 && argc <= 4 && std::strcmp(argv[2], "ls") == 0;
    const bool cat_file = argc == 4 && std::strcmp(argv[2], "cat") == 0;
    const bool nv = argc == 4 && std::strcmp(argv[2], "nv") == 0;
    const bool markers = argc == 3 && std::strcmp(argv[2], "markers") == 0;
    if (!evlog && !ls && !cat_file && !nv && !markers) {
        std::fprintf(stderr,
                     "usage: %s IMAGE ls [PREFIX]\n       %s IMAGE cat PATH\n"
                     "       %s IMAGE evlog\n       %s IMAGE nv ITEM\n"
                     "       %s IMAGE markers\n",
                     argv[0], argv[0], argv[0], argv[0], argv[0]);
        return 2;
    }
    // A flash image is the state folder's file as the board keeps it, to the byte: every
    // subcommand reads one, so a file of another size is refused before any of them.
    std::error_code ec;
    const auto image_bytes = std::filesystem::file_size(argv[1], ec);
    if (ec || image_bytes != CFI_FLASH_BACKING_BYTES) {
        std::fprintf(stderr, "%s: %s is no flash image (%s; a flash image has %zu bytes)\n",
                     argv[0], argv[1],
                     ec ? ec.message().c_str()
                        : (std::to_string(image_bytes) + " bytes").c_str(),
                     CFI_FLASH_BACKING_BYTES);
        return 1;
    }
    if (markers) {
        return print_markers(argv[0], argv[1]);
    }
    if (nv) {
        return print_nv_item(argv[0], argv[1], argv[3]);
    }
    if (evlog) {
        sim::EvlogImage log;
        if (!sim::evlog_image_read_file(argv[1], &log)) {
            std::fprintf(stderr, "%s: %s is no flash image\n", argv[0], argv[1]);
            return 1;
        }
        const std::string text = sim::evlog_image_json(log);
        std::fwrite(text.data(), 1, text.size(), stdout);
        return 0;
    }
    const u32 blocks = 3177;  // volume 6
    RamVolume vol(volume_from_file(argv[1], FS_VOLUME, blocks));
    if (vol.blocks() != blocks) {
        std::fprintf(stderr, "%s: %s is no flash image\n", argv[0], argv[1]);
        return 1;
    }
    const FsDev dev = vol.dev();
    if (!fs_volume_formatted(dev)) {
        std::fprintf(stderr, "%s: the file system is not formatted (or marked for a format)\n",
                     argv[0]);
        return 1;
    }
    // The radio's own check at mount: a volume that fails it is formatted at the next start, so
    // its files are not to be trusted.
    const FsVolume checked = vol.volume();
    std::vector<u16> bitmap((blocks + 15) / 16, 0);
    FsCheckFailure failure{};
    if (!fs_vol_check(checked, bitmap.data(), &failure)) {
        std::fprintf(stderr,
                     "%s: the file system fails the radio's volume check (code 0x%08X, aux %u): "
                     "the radio stops at its next start and formats the volume at the one "
                     "after\n",
                     argv[0], failure.code, failure.aux);
        return 1;
    }
    if (std::strcmp(argv[2], "ls") == 0) {
        for (const Entry &e : list(dev, argc == 4 ? argv[3] : "")) {
            std::printf("%8u %s\n", e.size, e.name.c_str());
        }
        return 0;
    }
    const auto data = cat(dev, argv[3]);
    if (!data) {
        std::fprintf(stderr, "%s: %s: no such file\n", argv[0], argv[3]);
        return 1;
    }
    if (!data->empty()) {
        std::fwrite(data->data(), 1, data->size(), stdout);
    }
    return 0;
}

}  // namespace fsinspect
