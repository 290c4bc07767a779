// tests/otap/otap_board.h: what the OTAP tests on a booted board share: files written and read
// as a scenario does, a call run in the FS_CLIENT task and waited for, independent CRCs to build
// files with, and the files of the flash image read on the host after a boot.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/kernel/kernel.h"
#include "runtime/message.h"
#include "runtime/task.h"
#include "sim/fsinspect.h"
#include "sim/supervisor.h"
#include "tests/storage/fs_fixture.h"

namespace otaptest {

using Bytes = std::vector<u8>;

// Runs fn in the FS_CLIENT task and waits until it has returned.
inline void in_fs_client(void (*fn)()) {
    struct Call {
        void (*fn)();
        KSem *done;
    };
    KSem done;
    ksem_init(&done, 0);
    const Call call{fn, &done};
    void *payload = msg_alloc_call(
        TASK_FS_CLIENT,
        [](void *p) {
            Call c;
            std::memcpy(&c, p, sizeof c);
            c.fn();
            ksem_post(c.done);
        },
        sizeof call);
    std::memcpy(payload, &call, sizeof call);
    msg_post(TASK_FS_CLIENT);
    ksem_wait(&done);
    ksem_destroy(&done);
}

// CRC-16/GSM and zlib's CRC-32, bit by bit: independent of the base library's tables.
inline u16 crc16_gsm(const Bytes &d) {
    u16 reg = 0;
    for (u8 byte : d) {
        reg ^= static_cast<u16>(byte << 8);
        for (int i = 0; i < 8; ++i) {
            reg = static_cast<u16>((reg & 0x8000) != 0 ? (reg << 1) ^ 0x1021 : reg << 1);
        }
    }
    return static_cast<u16>(reg ^ 0xFFFF);
}
inline u32 crc32_zlib(const Bytes &d) {
    u32 reg = 0xFFFFFFFF;
    for (u8 byte : d) {
        reg ^= byte;
        for (int i = 0; i < 8; ++i) {
            reg = (reg & 1) != 0 ? (reg >> 1) ^ 0xEDB88320 : reg >> 1;
        }
    }
    return ~reg;
}

struct Tlv {
    u8 tag;
    Bytes value;
};

// An OTAP file: its header (the CRC over the fixed bytes with the CRC zero, the entries and the
// terminator) and the data. header_length and crc override the computed values when set.
struct FileSpec {
    u8 format_id = 0;
    u32 sufi = 0x0000ABCD;
    u8 format = 0;
    std::vector<Tlv> tlvs;
    Bytes data;
    int header_length = -1;
    int data_length = -1;
    int data_crc = -1;
    int crc = -1;
    Bytes tail;        // bytes after the data
    Bytes area_extra;  // bytes after the entries that the CRC does not cover
};

inline Bytes build_file(const FileSpec &f) {
    Bytes entries;
    for (const Tlv &t : f.tlvs) {
        entries.push_back(t.tag);
        entries.push_back(static_cast<u8>(t.value.size()));
        entries.insert(entries.end(), t.value.begin(), t.value.end());
    }
    if (!f.tlvs.empty()) {
        entries.push_back(0xFF);
    }
    const u32 hl = f.header_length >= 0 ? static_cast<u32>(f.header_length)
                                        : static_cast<u32>(entries.size());
    const u32 dl = f.data_length >= 0 ? static_cast<u32>(f.data_length)
                                      : static_cast<u32>(f.data.size());
    const u32 dc = f.data_crc >= 0 ? static_cast<u32>(f.data_crc) : crc32_zlib(f.data);
    Bytes out = {f.format_id,
                 u8(f.sufi >> 24), u8(f.sufi >> 16), u8(f.sufi >> 8), u8(f.sufi),
                 f.format,
                 u8(dl >> 24), u8(dl >> 16), u8(dl >> 8), u8(dl),
                 u8(dc >> 24), u8(dc >> 16), u8(dc >> 8), u8(dc),
                 u8(hl >> 8), u8(hl), 0, 0};
    Bytes covered = out;
    covered.insert(covered.end(), entries.begin(), entries.end());
    const u16 crc = f.crc >= 0 ? static_cast<u16>(f.crc) : crc16_gsm(covered);
    out[16] = static_cast<u8>(crc >> 8);
    out[17] = static_cast<u8>(crc);
    out.insert(out.end(), entries.begin(), entries.end());
    out.insert(out.end(), f.area_extra.begin(), f.area_extra.end());
    out.insert(out.end(), f.data.begin(), f.data.end());
    out.insert(out.end(), f.tail.begin(), f.tail.end());
    return out;
}

// The files of the board's file system, read from its flash image on the host.
inline std::optional<Bytes> file_of(sim::Board &board, const std::string &name) {
    fsinspect::RamVolume vol = fstest::volume_of(board);
    return fsinspect::cat(vol.dev(), name);
}
inline std::string text_of(sim::Board &board, const std::string &name) {
    const auto f = file_of(board, name);
    return f ? std::string(f->begin(), f->end()) : std::string();
}

// A boot that must return 0; otherwise the line of the failed requirement.
inline testing::AssertionResult passes(sim::Board &board, sim::Scenario scenario) {
    const sim::Boot b = board.boot(scenario);
    if (b.ended != sim::Ended::RETURNED) {
        return testing::AssertionFailure() << "the boot ended " << boot_end_name(b.ended)
                                           << " code " << b.code;
    }
    if (b.code != 0) {
        return testing::AssertionFailure() << "requirement failed at line " << b.code;
    }
    return testing::AssertionSuccess();
}

}  // namespace otaptest
