// sim/air/air_encode.h: the P25 data units as the air carries them, built from their field
// layouts: voice header (HDU), logical link data units (LDU1 with its link control, LDU2), the
// terminators (TDU, TDULC), trunking signalling blocks (TSBK) in a TSDU, packet data (header,
// unconfirmed and confirmed blocks) and the multi-block trunking packet (MBT).
//
// What the DSP hands the host for a unit is its network identifier (NAC, DUID: DSP_DUID_* of the
// DSP contract, platform/regs/dsp_p25.h) and the octets of each block, asked for by block class; an AirUnit holds exactly that, with the unit's time on the
// air. Octets are numbered from 0, bit 7 the most significant; multi-octet fields are big-endian.
//
// The CRCs are written here from their definitions, apart from the firmware's, so that each side
// checks the other:
//   air_crc16: polynomial 0x1021, most significant bit first, register 0, result inverted (the
//              TSBK and the packet-data header, over octets 0 to 9);
//   air_crc32: polynomial 0x04C11DB7, most significant bit first, register 0, result inverted, no
//              length appended (the packet CRC);
//   air_crc9:  polynomial 0x059 (x^9 + x^6 + x^4 + x^3 + 1), most significant bit first, register
//              0, result inverted (a confirmed block: its serial number octet and 16 data octets).
//
// Calls: any thread; pure functions.
#pragma once
#include <array>
#include <span>
#include <string>
#include <vector>

#include "platform/regs/dsp_p25.h"
#include "platform/types.h"

namespace sim::air {

u16 air_crc16(std::span<const u8> octets);
u32 air_crc32(std::span<const u8> octets);
u16 air_crc9(std::span<const u8> octets);

// Block classes: what the receive side asks the DSP for.
enum : u16 {
    AIR_CLASS_HDU = 0,          // 15 octets: MI 9, MFID, ALGID, key id 2, talkgroup 2
    AIR_CLASS_LDU1 = 1,         // 11 octets: link control 9, low-speed data 2
    AIR_CLASS_LDU2 = 2,         // 14 octets: MI 9, ALGID, key id 2, low-speed data 2
    AIR_CLASS_TDULC = 3,        // 11 octets: link control 9, 2 octets 0
    AIR_CLASS_DATA_HEADER = 4,  // 12 octets with the header CRC
    AIR_CLASS_UNCONFIRMED = 5,  // 12 octets
    AIR_CLASS_CONFIRMED = 6,    // 18 octets: serial number and CRC-9, 16 data octets
    AIR_CLASS_TSBK = 7,         // 12 octets with the CRC-16
};

// Time on the air of each unit.
constexpr u64 AIR_HDU_NS = 82'500'000;
constexpr u64 AIR_LDU_NS = 180'000'000;
constexpr u64 AIR_TDU_NS = 15'000'000;
constexpr u64 AIR_TDULC_NS = 45'000'000;
constexpr u64 AIR_TSDU1_NS = 33'000'000;   // one TSBK
constexpr u64 AIR_TSDU3_NS = 75'000'000;   // three TSBKs
constexpr u64 AIR_PDU_BLOCK_NS = 20'000'000;  // the header and each data block
u64 air_tsdu_ns(u32 tsbks);  // 1 to 3; two take the time between

constexpr u32 AIR_BLOCK_OCTETS = 18;
struct AirBlock {
    u16 block_class;
    u8 length;  // octets that carry the block; the rest of the 18 are 0
    std::array<u8, AIR_BLOCK_OCTETS> octets;
};

struct AirUnit {
    u16 nac;
    u16 duid;
    u64 duration_ns;
    std::vector<AirBlock> blocks;  // in the order they come on the air
};

// ---- voice ------------------------------------------------------------------------------------

using AirMi = std::array<u8, 9>;  // message indicator
using AirLc = std::array<u8, 9>;  // link-control word

constexpr u8 AIR_ALGID_CLEAR = 0x80;

// Link control: octet 0 = protected (bit 7), format (bit 6: implicit MFID), LCO (bits 5-0);
// octet 1 = MFID; octets 2-8 by LCO.
// LCO 0, group voice channel user: octet 2 service options (bit 7 emergency), octet 3 bit 0 the
// extension announcement, octets 4-5 talkgroup, octets 6-8 source.
AirLc air_lc_group(u16 talkgroup, u32 source, u8 service_options = 0, bool extension = false,
                   u8 mfid = 0);
// LCO 3, unit-to-unit voice channel user: octet 2 service options, octets 3-5 target, 6-8 source.
AirLc air_lc_unit(u32 target, u32 source, u8 service_options = 0);
// LCO 9, source identifier extension (format bit set: no MFID): octets 2-5 WACN (20 bits) then
// system (12 bits), octets 6-8 unit.
AirLc air_lc_source_extension(u32 wacn, u16 system, u32 unit);
// LCO 15, call termination: octets 6-8 the unit.
AirLc air_lc_call_termination(u32 unit);
// Any other word: octet 0 = lco (with its flag bits as given), octet 1 = mfid, 2-8 = args.
AirLc air_lc(u8 octet0, u8 mfid, std::span<const u8, 7> args);

struct AirVoiceHeader {
    AirMi mi{};
    u8 mfid = 0;
    u8 algid = AIR_ALGID_CLEAR;
    u16 key_id = 0;
    u16 talkgroup = 0;
};
AirUnit air_hdu(u16 nac, const AirVoiceHeader &header);
AirUnit air_ldu1(u16 nac, const AirLc &lc, u16 lsd);
AirUnit air_ldu2(u16 nac, const AirMi &mi, u8 algid, u16 key_id, u16 lsd);
AirUnit air_tdu(u16 nac);
AirUnit air_tdulc(u16 nac, const AirLc &lc);

// ---- trunking signalling ----------------------------------------------------------------------

// A TSBK: octet 0 = last block (bit 7), protected (bit 6), opcode (bits 5-0); octet 1 = MFID;
// octets 2-9 = arguments; octets 10-11 = CRC-16 over octets 0-9.
using AirTsbk = std::array<u8, 12>;
AirTsbk air_tsbk(u8 opcode, u8 mfid, std::span<const u8, 8> args, bool last = true,
                 bool protect = false);
// One TSDU of 1 to 3 TSBKs: the last-block bit is set on the last one only (the CRC follows).
AirUnit air_tsdu(u16 nac, std::span<const AirTsbk> tsbks);

// ---- packet data ------------------------------------------------------------------------------

constexpr u8 AIR_FORMAT_RESPONSE = 0x03;
constexpr u8 AIR_FORMAT_UNCONFIRMED = 0x15;
constexpr u8 AIR_FORMAT_CONFIRMED = 0x16;
constexpr u8 AIR_FORMAT_MBT = 0x17;
constexpr u8 AIR_SAP_TRUNKING = 0x3D;
constexpr u8 AIR_SAP_EXTENDED = 0x1F;  // extended addressing: the real SAP follows in the data

// The 12-octet header: octet 0 = A/N (bit 6), I/O (bit 5), format (bits 4-0); octet 1 = 0xC0 |
// SAP (data PDUs); octet 2 = MFID; octets 3-5 = LLID; octet 6 = FMF (bit 7), blocks to follow
// (bits 6-0); octet 7 = pad octets (bits 4-0); octet 8 = Syn (bit 7), N(S) (bits 6-4), FSNF
// (bits 3-0); octet 9 = data header offset (bits 5-0); octets 10-11 = CRC-16 over octets 0-9.
struct AirDataHeader {
    bool confirmed = false;  // format 0x16 with A/N set; else 0x15
    bool outbound = true;    // I/O
    u8 sap = 0;
    u8 mfid = 0;
    u32 llid = 0;
    u8 ns = 0;       // confirmed: N(S)
    bool syn = false;
    u8 fsnf = 8;     // confirmed: unfragmented
    u8 offset = 0;
    // The sending unit: 0 none; otherwise extended addressing: the header's SAP is 31 and the data
    // starts with the extended-address header (unconfirmed: a 12-octet block shaped like a header,
    // format 0x15, 0xC0 | SAP, MFID, the source in octets 3-5, its CRC-16 in 10-11; confirmed: the
    // source's 3 octets and 0xC0 | SAP), which counts as data.
    u32 source = 0;
};
// A data PDU carrying data: the header, then unconfirmed (12-octet) or confirmed (18-octet:
// serial number << 1 | CRC-9 bit 8, CRC-9 bits 7-0, 16 data octets) blocks; the data is padded
// with 0 so that the packet CRC fills the last 4 octets of the last block. Blocks to follow and
// the pad count are computed.
AirUnit air_pdu(u16 nac, const AirDataHeader &header, std::span<const u8> data);
// The header octets alone (blocks to follow and pad as given).
std::array<u8, 12> air_data_header(const AirDataHeader &header, u8 blocks, u8 pad);

// A multi-block trunking packet (format 0x17, unconfirmed blocks): header octet 1 = 0xC0 | SAP,
// octet 2 = MFID, octets 3-5 and 8-9 carry message octets, octet 7 = opcode (bits 5-0); the rest
// of the message follows in 12-octet blocks, padded with 0, the packet CRC in the last 4.
struct AirMbt {
    u8 opcode = 0;
    u8 mfid = 0;
    u8 sap = AIR_SAP_TRUNKING;
    bool outbound = true;
    std::array<u8, 3> o3{};   // header octets 3-5
    std::array<u8, 2> o8{};   // header octets 8-9
    std::vector<u8> data;     // the message octets after the header (packet octet 12 on)
};
AirUnit air_mbt(u16 nac, const AirMbt &packet);

// ---- reading back (the transmit capture and the log) ----------------------------------------

// One line that says what a unit carries: "HDU nac=293 tg=1 algid=80 ...", "LDU1 LC group tg=1
// src=1234 lsd=DEAD", "TSBK op=3C mfid=00 ...", "PDU hdr fmt=17 ...". Only the unit's octets are
// read, with the layouts above.
std::string air_describe(u16 nac, u16 duid, std::span<const u8> octets);

// ---- packets gathered from their pieces -------------------------------------------------------

// A data packet put together from the header and the blocks that followed it on the air: the
// header's blocks to follow says how many; a confirmed header (format 0x16) takes 18-octet
// blocks, any other 12-octet blocks.
struct AirPacket {
    std::array<u8, 12> header{};
    std::vector<u8> blocks;  // the blocks' octets as they came, back to back
    u32 expected = 0;        // blocks announced
    u32 received = 0;
    bool confirmed() const { return (header[0] & 0x1F) == AIR_FORMAT_CONFIRMED; }
    bool complete() const { return received >= expected; }
};
// Starts a packet from a 12-octet header whose CRC holds; false for anything else.
bool air_packet_start(std::span<const u8> header, AirPacket *packet);
// Adds the next block.
void air_packet_add(AirPacket *packet, std::span<const u8> block);
// The packet's data octets (12 per unconfirmed block, the 16 data octets of a confirmed block),
// the packet CRC included.
std::vector<u8> air_packet_data(const AirPacket &packet);
// One line: "PDU packet fmt=15 an=0 io=0 sap=1E mfid=7E llid=2718 blocks=3 pad=7 hdr crc ok
// packet crc32 ok [crc9 ok] [enc mi=HEX algid=84 kid=0001 csap=04] data=HEX hdr=HEX raw=HEX": the
// encryption header of encrypted data (SAP 1) spelled out, the user data (without pad and packet CRC),
// then the header's and all data octets as they came, for a reader with its own CRCs.
std::string air_describe_packet(const AirPacket &packet);

}  // namespace sim::air
