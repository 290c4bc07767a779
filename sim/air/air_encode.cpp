// sim/air/air_encode.cpp
#include "sim/air/air_encode.h"

namespace sim::air {

// MINIMAL BODY until the encoders are built: every function answers empty or zero values.
u16 air_crc16(std::span<const u8>) { return 0; }
u32 air_crc32(std::span<const u8>) { return 0; }
u16 air_crc9(std::span<const u8>) { return 0; }
u64 air_tsdu_ns(u32) { return AIR_TSDU1_NS; }
AirLc air_lc_group(u16, u32, u8, bool, u8) { return {}; }
AirLc air_lc_unit(u32, u32, u8) { return {}; }
AirLc air_lc_source_extension(u32, u16, u32) { return {}; }
AirLc air_lc_call_termination(u32) { return {}; }
AirLc air_lc(u8, u8, std::span<const u8, 7>) { return {}; }
AirUnit air_hdu(u16 nac, const AirVoiceHeader &) { return {nac, AIR_DUID_HDU, AIR_HDU_NS, {}}; }
AirUnit air_ldu1(u16 nac, const AirLc &, u16) { return {nac, AIR_DUID_LDU1, AIR_LDU_NS, {}}; }
AirUnit air_ldu2(u16 nac, const AirMi &, u8, u16, u16) { return {nac, AIR_DUID_LDU2, AIR_LDU_NS, {}}; }
AirUnit air_tdu(u16 nac) { return {nac, AIR_DUID_TDU, AIR_TDU_NS, {}}; }
AirUnit air_tdulc(u16 nac, const AirLc &) { return {nac, AIR_DUID_TDULC, AIR_TDULC_NS, {}}; }
AirTsbk air_tsbk(u8, u8, std::span<const u8, 8>, bool, bool) { return {}; }
AirUnit air_tsdu(u16 nac, std::span<const AirTsbk>) { return {nac, AIR_DUID_TSDU, AIR_TSDU1_NS, {}}; }
AirUnit air_pdu(u16 nac, const AirDataHeader &, std::span<const u8>) { return {nac, AIR_DUID_PDU, AIR_PDU_BLOCK_NS, {}}; }
std::array<u8, 12> air_data_header(const AirDataHeader &, u8, u8) { return {}; }
AirUnit air_mbt(u16 nac, const AirMbt &) { return {nac, AIR_DUID_PDU, AIR_PDU_BLOCK_NS, {}}; }
std::string air_describe(u16, u16, std::span<const u8>) { return {}; }

}  // namespace sim::air
