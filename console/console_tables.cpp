// console/console_tables.cpp: the console grammar's constant tables.
#include "console/console_tables.h"

namespace {

constexpr ConNoDesc kConNoArgs = {0};
constexpr ConNoDesc kConLine = {0};

// ---- Keyword tables: {text, value}, ended by a null text.
constexpr ConKeyword kKwDeRhSeExEiAf[] = {
    {"DE", 0}, {"RH", 1}, {"SE", 2}, {"EX", 3}, {"EI", 4}, {"AF", 5}, {nullptr, 0},
};
constexpr ConKeyword kKwPeThMeCoAf[] = {
    {"PE", 0}, {"TH", 1}, {"ME", 2}, {"CO", 3}, {"AF", 4}, {nullptr, 0},
};
constexpr ConKeyword kKwABCDEFGH[] = {
    {"A", 0}, {"B", 1}, {"C", 2}, {"D", 3}, {"E", 4}, {"F", 5}, {"G", 6}, {"H", 7}, {nullptr, 0},
};
constexpr ConKeyword kKwRT[] = {
    {"R", 0}, {"T", 1}, {nullptr, 0},
};
constexpr ConKeyword kKwReset[] = {
    {"RESET", 0}, {nullptr, 0},
};
constexpr ConKeyword kKwEnableDisable[] = {
    {"ENABLE", 1}, {"DISABLE", 2}, {nullptr, 0},
};
constexpr ConKeyword kKwNGEVPRHT[] = {
    {"N", 0}, {"G", 1}, {"E", 2}, {"V", 3}, {"P", 4}, {"R", 5}, {"H", 6}, {"T", 7}, {nullptr, 0},
};
constexpr ConKeyword kKwStunReviveKillEraseNostunTxstunFullstun[] = {
    {"STUN", 0}, {"REVIVE", 2}, {"KILL", 1}, {"ERASE", 3}, {"NO_STUN", 4}, {"TX_STUN", 5},
    {"FULL_STUN", 6}, {nullptr, 0},
};
constexpr ConKeyword kKwStartStopStarttxStoptx[] = {
    {"START", 0}, {"STOP", 1}, {"START_TX", 2}, {"STOP_TX", 3}, {nullptr, 0},
};
constexpr ConKeyword kKwK1[] = {
    {"RNULL", 0}, {"R1", 1}, {"R2", 2}, {"R3", 3}, {"R4", 4}, {"R4A", 5}, {"R5", 6}, {"R6", 7},
    {"R6A", 8}, {"R7", 9}, {"R9", 10}, {"RVCO", 11}, {"R9", 12}, {"ONULL", 13}, {"O1", 14},
    {"O2", 15}, {"O3", 16}, {"O4", 17}, {"O5", 18}, {"INULL", 19}, {"I1", 20}, {"I2", 21},
    {"I3", 22}, {"I4", 23}, {"I5", 24}, {"I6", 25}, {"T4", 26}, {"T5", 27}, {"T6", 28},
    {"T7", 29}, {"T8", 30}, {"T9", 31}, {"T10", 32}, {"T11", 33}, {"T12", 34}, {"T13", 35},
    {"DR1", 36}, {"DR2", 37}, {"DR3", 38}, {"DR4", 39}, {"DT1", 40}, {"DT2", 41}, {"DT3", 42},
    {"AP2R1", 43}, {"AP2R2", 44}, {"AP2R2", 45}, {"AP2R4", 46}, {"AP2T1", 47}, {"AP2T2", 48},
    {"R10", 14}, {"T1", 20}, {"T2", 21}, {"T3", 24}, {nullptr, 0},
};
constexpr ConKeyword kKwK2[] = {
    {"p", 0}, {"s", 1}, {"c", 2}, {"a", 3}, {"m", 4}, {"n", 5}, {"d", 6}, {"r", 7}, {"x", 8},
    {"l", 9}, {"t", 10}, {nullptr, 0},
};

// ---- Argument descriptions.
constexpr ConShortDesc kShorts_0_1_W0_32 = {0, 1, 0, 32};
constexpr ConShortDesc kShorts_2_6_W0_0 = {2, 6, 0, 0};
constexpr ConIntItem kInts_0_3[2] = {
    {1, CON_KIND_RANGE, 0, 3, nullptr},
    {}};
constexpr ConIntItem kInts_n[2] = {
    {1, CON_KIND_ANY, 0, 0, nullptr},
    {}};
constexpr ConIntItem kInts_n_n[2] = {
    {2, CON_KIND_ANY, 0, 0, nullptr},
    {}};
constexpr ConIntItem kInts_b[2] = {
    {1, CON_KIND_BIT, 0, 1, nullptr},
    {}};
constexpr ConIntItem kInts_m32768_32767[2] = {
    {1, CON_KIND_RANGE, -32768, 32767, nullptr},
    {}};
constexpr ConIntItem kInts_m1000_1000[2] = {
    {1, CON_KIND_RANGE, -1000, 1000, nullptr},
    {}};
constexpr ConIntItem kInts_0_65535[2] = {
    {1, CON_KIND_RANGE, 0, 65535, nullptr},
    {}};
constexpr ConIntItem kInts_0_1[2] = {
    {1, CON_KIND_RANGE, 0, 1, nullptr},
    {}};
constexpr ConIntItem kInts_0_11[2] = {
    {1, CON_KIND_RANGE, 0, 11, nullptr},
    {}};
constexpr ConIntItem kInts_0_2[2] = {
    {1, CON_KIND_RANGE, 0, 2, nullptr},
    {}};
constexpr ConIntItem kInts_50000000_1000000000_50000000_1000000000_0_1[3] = {
    {2, CON_KIND_RANGE, 50000000, 1000000000, nullptr},
    {1, CON_KIND_RANGE, 0, 1, nullptr},
    {}};
constexpr ConIntItem kInts_50_1000000000[2] = {
    {1, CON_KIND_RANGE, 50, 1000000000, nullptr},
    {}};
constexpr ConIntItem kInts_0_255[2] = {
    {1, CON_KIND_RANGE, 0, 255, nullptr},
    {}};
constexpr ConIntItem kInts_0_1023[2] = {
    {1, CON_KIND_RANGE, 0, 1023, nullptr},
    {}};
constexpr ConIntItem kInts_50000000_1000000000_n_n[3] = {
    {1, CON_KIND_RANGE, 50000000, 1000000000, nullptr},
    {2, CON_KIND_ANY, 0, 0, nullptr},
    {}};
constexpr ConIntItem kInts_50000000_1000000000_n[3] = {
    {1, CON_KIND_RANGE, 50000000, 1000000000, nullptr},
    {1, CON_KIND_ANY, 0, 0, nullptr},
    {}};
constexpr ConIntItem kInts_50000000_1000000000[2] = {
    {1, CON_KIND_RANGE, 50000000, 1000000000, nullptr},
    {}};
constexpr ConIntItem kInts_m32768_32767_m32768_32767[2] = {
    {2, CON_KIND_RANGE, -32768, 32767, nullptr},
    {}};
constexpr ConTextDesc kText_T2_16_16 = {2, 16, 16};
constexpr ConTextDesc kText_T1_6_6 = {1, 6, 6};
constexpr ConIntItem kInts_0_0_0_255[3] = {
    {1, CON_KIND_RANGE, 0, 0, nullptr},
    {1, CON_KIND_RANGE, 0, 255, nullptr},
    {}};
constexpr ConIntItem kInts_1_1[2] = {
    {1, CON_KIND_RANGE, 1, 1, nullptr},
    {}};
constexpr ConIntItem kInts_1_5[2] = {
    {1, CON_KIND_RANGE, 1, 5, nullptr},
    {}};
constexpr ConIntItem kInts_1_2_n[3] = {
    {1, CON_KIND_RANGE, 1, 2, nullptr},
    {1, CON_KIND_ANY, 0, 0, nullptr},
    {}};
constexpr ConIntItem kInts_3_3_n_n[3] = {
    {1, CON_KIND_RANGE, 3, 3, nullptr},
    {2, CON_KIND_ANY, 0, 0, nullptr},
    {}};
constexpr ConIntItem kInts_DE_RH_SE_EX_EI_AF_0_2[3] = {
    {1, CON_KIND_KEYWORD, 0, 0, kKwDeRhSeExEiAf},
    {1, CON_KIND_RANGE, 0, 2, nullptr},
    {}};
constexpr ConIntItem kInts_PE_TH_ME_CO_AF_0_1[3] = {
    {1, CON_KIND_KEYWORD, 0, 0, kKwPeThMeCoAf},
    {1, CON_KIND_RANGE, 0, 1, nullptr},
    {}};
constexpr ConIntItem kInts_K1_1_65535_1_32767[4] = {
    {1, CON_KIND_KEYWORD, 0, 0, kKwK1},
    {1, CON_KIND_RANGE, 1, 65535, nullptr},
    {1, CON_KIND_RANGE, 1, 32767, nullptr},
    {}};
constexpr ConIntItem kInts_K1_A_B_C_D_E_F_G_H_1_65535_1_32767[5] = {
    {1, CON_KIND_KEYWORD, 0, 0, kKwK1},
    {1, CON_KIND_KEYWORD, 0, 0, kKwABCDEFGH},
    {1, CON_KIND_RANGE, 1, 65535, nullptr},
    {1, CON_KIND_RANGE, 1, 32767, nullptr},
    {}};
constexpr ConIntItem kInts_K1_A_B_C_D_E_F_G_H[3] = {
    {1, CON_KIND_KEYWORD, 0, 0, kKwK1},
    {1, CON_KIND_KEYWORD, 0, 0, kKwABCDEFGH},
    {}};
constexpr ConIntItem kInts_K1[2] = {
    {1, CON_KIND_KEYWORD, 0, 0, kKwK1},
    {}};
constexpr ConIntItem kInts_R_T_0_255[3] = {
    {1, CON_KIND_KEYWORD, 0, 0, kKwRT},
    {1, CON_KIND_RANGE, 0, 255, nullptr},
    {}};
constexpr ConIntItem kInts_R_T_0_255_n[4] = {
    {1, CON_KIND_KEYWORD, 0, 0, kKwRT},
    {1, CON_KIND_RANGE, 0, 255, nullptr},
    {1, CON_KIND_ANY, 0, 0, nullptr},
    {}};
constexpr ConTextDesc kText_T4_1_340 = {4, 1, 340};
constexpr ConIntItem kInts_0_999[2] = {
    {1, CON_KIND_RANGE, 0, 999, nullptr},
    {}};
constexpr ConByteDesc kBytes_H2_128 = {2, 128};
constexpr ConIntItem kInts_0_13[2] = {
    {1, CON_KIND_RANGE, 0, 13, nullptr},
    {}};
constexpr ConIntItem kInts_5_5_n_n[3] = {
    {1, CON_KIND_RANGE, 5, 5, nullptr},
    {2, CON_KIND_ANY, 0, 0, nullptr},
    {}};
constexpr ConIntItem kInts_0_0[2] = {
    {1, CON_KIND_RANGE, 0, 0, nullptr},
    {}};
constexpr ConIntItem kInts_1_1_n_n_n_n[3] = {
    {1, CON_KIND_RANGE, 1, 1, nullptr},
    {4, CON_KIND_ANY, 0, 0, nullptr},
    {}};
constexpr ConIntItem kInts_1_1_n_n_n[3] = {
    {1, CON_KIND_RANGE, 1, 1, nullptr},
    {3, CON_KIND_ANY, 0, 0, nullptr},
    {}};
constexpr ConIntItem kInts_1_3_0_32767[3] = {
    {1, CON_KIND_RANGE, 1, 3, nullptr},
    {1, CON_KIND_RANGE, 0, 32767, nullptr},
    {}};
constexpr ConByteDesc kBytes_H64_64 = {64, 64};
constexpr ConIntItem kInts_0_3000[2] = {
    {1, CON_KIND_RANGE, 0, 3000, nullptr},
    {}};
constexpr ConIntItem kInts_eight_n[2] = {
    {8, CON_KIND_ANY, 0, 0, nullptr},
    {}};
constexpr ConIntItem kInts_ten_n[2] = {
    {10, CON_KIND_ANY, 0, 0, nullptr},
    {}};
constexpr ConIntItem kInts_0_256_m32768_32767[3] = {
    {1, CON_KIND_RANGE, 0, 256, nullptr},
    {1, CON_KIND_RANGE, -32768, 32767, nullptr},
    {}};
constexpr ConIntItem kInts_0_256[2] = {
    {1, CON_KIND_RANGE, 0, 256, nullptr},
    {}};
constexpr ConIntItem kInts_3_20_0_0_0_1[4] = {
    {1, CON_KIND_RANGE, 3, 20, nullptr},
    {1, CON_KIND_RANGE, 0, 0, nullptr},
    {1, CON_KIND_RANGE, 0, 1, nullptr},
    {}};
constexpr ConIntItem kInts_3_20_1_1_0_1_0_255[5] = {
    {1, CON_KIND_RANGE, 3, 20, nullptr},
    {1, CON_KIND_RANGE, 1, 1, nullptr},
    {1, CON_KIND_RANGE, 0, 1, nullptr},
    {1, CON_KIND_RANGE, 0, 255, nullptr},
    {}};
constexpr ConIntItem kInts_3_20[2] = {
    {1, CON_KIND_RANGE, 3, 20, nullptr},
    {}};
constexpr ConIntItem kInts_3_20_b[3] = {
    {1, CON_KIND_RANGE, 3, 20, nullptr},
    {1, CON_KIND_BIT, 0, 1, nullptr},
    {}};
constexpr ConIntItem kInts_3_20_0_0[3] = {
    {1, CON_KIND_RANGE, 3, 20, nullptr},
    {1, CON_KIND_RANGE, 0, 0, nullptr},
    {}};
constexpr ConIntItem kInts_3_20_1_1_0_1[4] = {
    {1, CON_KIND_RANGE, 3, 20, nullptr},
    {1, CON_KIND_RANGE, 1, 1, nullptr},
    {1, CON_KIND_RANGE, 0, 1, nullptr},
    {}};
constexpr ConTextDesc kText_T4_1_1 = {4, 1, 1};
constexpr ConIntItem kInts_n_n_n[2] = {
    {3, CON_KIND_ANY, 0, 0, nullptr},
    {}};
constexpr ConPairDesc kPair_20_150_20_150_T_0_120 = {20, 150, 20, 150, 0, 120};
constexpr ConTextDesc kText_T3_0_340 = {3, 0, 340};
constexpr ConIntItem kInts_20_100_20_150[3] = {
    {1, CON_KIND_RANGE, 20, 100, nullptr},
    {1, CON_KIND_RANGE, 20, 150, nullptr},
    {}};
constexpr ConIntItem kInts_RESET[2] = {
    {1, CON_KIND_KEYWORD, 0, 0, kKwReset},
    {}};
constexpr ConIntItem kInts_ENABLE_DISABLE_n[3] = {
    {1, CON_KIND_KEYWORD, 0, 0, kKwEnableDisable},
    {1, CON_KIND_ANY, 0, 0, nullptr},
    {}};
constexpr ConIntItem kInts_n_0_25000_0_32767_0_24000[5] = {
    {1, CON_KIND_ANY, 0, 0, nullptr},
    {1, CON_KIND_RANGE, 0, 25000, nullptr},
    {1, CON_KIND_RANGE, 0, 32767, nullptr},
    {1, CON_KIND_RANGE, 0, 24000, nullptr},
    {}};
constexpr ConIntItem kInts_N_G_E_V_P_R_H_T[2] = {
    {1, CON_KIND_KEYWORD, 0, 0, kKwNGEVPRHT},
    {}};
constexpr ConIntItem kInts_N_G_E_V_P_R_H_T_n[3] = {
    {1, CON_KIND_KEYWORD, 0, 0, kKwNGEVPRHT},
    {1, CON_KIND_ANY, 0, 0, nullptr},
    {}};
constexpr ConIntItem kInts_N_G_E_V_P_R_H_T_n_n_n[3] = {
    {1, CON_KIND_KEYWORD, 0, 0, kKwNGEVPRHT},
    {3, CON_KIND_ANY, 0, 0, nullptr},
    {}};
constexpr ConIntItem kInts_K2[2] = {
    {1, CON_KIND_KEYWORD, 0, 0, kKwK2},
    {}};
constexpr ConIntItem kInts_STUN_REVIVE_KILL_ERASE_NO_STUN_TX_STUN_FULL_STUN[2] = {
    {1, CON_KIND_KEYWORD, 0, 0, kKwStunReviveKillEraseNostunTxstunFullstun},
    {}};
constexpr ConIntItem kInts_1_2[2] = {
    {1, CON_KIND_RANGE, 1, 2, nullptr},
    {}};
constexpr ConIntItem kInts_0_255_0_1[3] = {
    {1, CON_KIND_RANGE, 0, 255, nullptr},
    {1, CON_KIND_RANGE, 0, 1, nullptr},
    {}};
constexpr ConIntItem kInts_0_6[2] = {
    {1, CON_KIND_RANGE, 0, 6, nullptr},
    {}};
constexpr ConIntItem kInts_0_7[2] = {
    {1, CON_KIND_RANGE, 0, 7, nullptr},
    {}};
constexpr ConIntItem kInts_0_8[2] = {
    {1, CON_KIND_RANGE, 0, 8, nullptr},
    {}};
constexpr ConIntItem kInts_0_5[2] = {
    {1, CON_KIND_RANGE, 0, 5, nullptr},
    {}};
constexpr ConIntItem kInts_0_9[2] = {
    {1, CON_KIND_RANGE, 0, 9, nullptr},
    {}};
constexpr ConIntItem kInts_n_n_n_n[2] = {
    {4, CON_KIND_ANY, 0, 0, nullptr},
    {}};
constexpr ConIntItem kInts_n_n_n_n_n[2] = {
    {5, CON_KIND_ANY, 0, 0, nullptr},
    {}};
constexpr ConIntItem kInts_nine_n[2] = {
    {9, CON_KIND_ANY, 0, 0, nullptr},
    {}};
constexpr ConIntItem kInts_twelve_n[2] = {
    {12, CON_KIND_ANY, 0, 0, nullptr},
    {}};
constexpr ConIntItem kInts_eleven_n[2] = {
    {11, CON_KIND_ANY, 0, 0, nullptr},
    {}};
constexpr ConIntItem kInts_three_0_1[2] = {
    {3, CON_KIND_RANGE, 0, 1, nullptr},
    {}};
constexpr ConIntItem kInts_four_0_1[2] = {
    {4, CON_KIND_RANGE, 0, 1, nullptr},
    {}};
constexpr ConIntItem kInts_five_0_1[2] = {
    {5, CON_KIND_RANGE, 0, 1, nullptr},
    {}};
constexpr ConIntItem kInts_five_0_1_0_15_0_4095[4] = {
    {5, CON_KIND_RANGE, 0, 1, nullptr},
    {1, CON_KIND_RANGE, 0, 15, nullptr},
    {1, CON_KIND_RANGE, 0, 4095, nullptr},
    {}};
constexpr ConIntItem kInts_0_63_0_1[3] = {
    {1, CON_KIND_RANGE, 0, 63, nullptr},
    {1, CON_KIND_RANGE, 0, 1, nullptr},
    {}};
constexpr ConIntItem kInts_0_255_0_255[2] = {
    {2, CON_KIND_RANGE, 0, 255, nullptr},
    {}};
constexpr ConIntItem kInts_START_STOP_START_TX_STOP_TX[2] = {
    {1, CON_KIND_KEYWORD, 0, 0, kKwStartStopStarttxStoptx},
    {}};
constexpr ConTextDesc kText_T2_0_340 = {2, 0, 340};

}  // namespace

const ConNumberRow kConNumberTable[CON_NUMBER_ROWS] = {
    {10, 1}, {11, 2}, {15, 3}, {16, 4}, {17, 5}, {18, 6}, {19, 7}, {20, 8}, {21, 9}, {22, 10},
    {23, 11}, {24, 12}, {25, 13}, {26, 14}, {30, 15}, {31, 16}, {32, 17}, {33, 18}, {39, 19},
    {40, 20}, {44, 22}, {45, 23}, {46, 24}, {47, 25}, {49, 26}, {50, 27}, {52, 28}, {63, 29},
    {64, 30}, {70, 31}, {72, 32}, {73, 33}, {74, 34}, {84, 35}, {85, 36}, {86, 37}, {87, 38},
    {88, 39}, {93, 40}, {94, 41}, {95, 42}, {96, 43}, {101, 44}, {110, 45}, {111, 46}, {114, 47},
    {115, 48}, {117, 49}, {118, 50}, {119, 51}, {130, 52}, {131, 53}, {132, 54}, {133, 55},
    {134, 56}, {137, 57}, {138, 58}, {139, 59}, {140, 60}, {150, 61}, {151, 62}, {203, 63},
    {204, 64}, {205, 65}, {206, 66}, {207, 67}, {208, 68}, {209, 69}, {296, 70}, {297, 71},
    {298, 72}, {299, 73}, {300, 74}, {301, 75}, {302, 76}, {303, 77}, {304, 78}, {305, 79},
    {306, 80}, {308, 82}, {309, 83}, {313, 84}, {318, 85}, {319, 86}, {321, 87}, {322, 88},
    {323, 89}, {324, 90}, {325, 91}, {326, 92}, {327, 93}, {328, 94}, {329, 95}, {330, 96},
    {331, 97}, {332, 98}, {333, 99}, {334, 100}, {335, 101}, {336, 102}, {337, 103}, {338, 104},
    {340, 105}, {341, 106}, {342, 107}, {343, 108}, {344, 109}, {345, 110}, {346, 111},
    {347, 112}, {348, 113}, {349, 114}, {357, 122}, {360, 125}, {361, 126}, {362, 127},
    {366, 131}, {367, 132}, {368, 133}, {369, 134}, {370, 135}, {371, 136}, {372, 137},
    {373, 138}, {374, 139}, {375, 140}, {376, 141}, {377, 142}, {378, 143}, {379, 144},
    {380, 145}, {381, 146}, {382, 147}, {386, 148}, {387, 149}, {388, 150}, {390, 151},
    {391, 152}, {392, 153}, {393, 154}, {394, 155}, {395, 156}, {396, 157}, {397, 158},
    {398, 159}, {399, 160}, {400, 161}, {402, 162}, {404, 163}, {405, 164}, {406, 165},
    {407, 166}, {409, 167}, {410, 168}, {411, 169}, {500, 170}, {501, 171}, {502, 172},
    {503, 173}, {504, 174}, {506, 176}, {507, 177}, {508, 178}, {510, 180}, {511, 181},
    {512, 182}, {513, 183}, {515, 184}, {516, 185}, {517, 186}, {518, 187}, {519, 188},
    {520, 189}, {550, 190}, {551, 191}, {553, 192}, {590, 193}, {591, 194}, {594, 195},
    {595, 196}, {596, 197}, {600, 198}, {700, 199}, {701, 200}, {702, 201}, {703, 202},
    {704, 203}, {705, 204}, {706, 205}, {707, 206}, {708, 207}, {709, 208}, {710, 209},
    {711, 210}, {712, 211}, {713, 212}, {714, 213}, {715, 214}, {716, 215}, {720, 216},
    {721, 217}, {722, 218}, {731, 219}, {732, 220}, {733, 221}, {734, 222}, {735, 223},
    {740, 224}, {741, 225}, {750, 226}, {751, 227}, {752, 228}, {753, 229}, {755, 230},
    {760, 231}, {761, 232}, {762, 233}, {763, 234}, {764, 235}, {802, 237}, {805, 238},
    {820, 239}, {856, 240}, {902, 244}, {903, 245}, {0, 0},
};

const ConSyntaxRow kConSyntaxTable[CON_SYNTAX_ROWS] = {
    /*  10 */ {1, 1, &kConNoArgs}, {1, 6, &kShorts_0_1_W0_32}, {1, 6, &kShorts_2_6_W0_0},
    /*  11 */ {2, 2, kInts_0_3},
    /*  15 */ {3, 1, &kConNoArgs},
    /*  16 */ {4, 1, &kConNoArgs},
    /*  17 */ {5, 1, &kConNoArgs},
    /*  18 */ {6, 1, &kConNoArgs},
    /*  19 */ {7, 1, &kConNoArgs},
    /*  20 */ {8, 1, &kConNoArgs},
    /*  21 */ {9, 1, &kConNoArgs},
    /*  22 */ {10, 1, &kConNoArgs},
    /*  23 */ {11, 1, &kConNoArgs},
    /*  24 */ {12, 1, &kConNoArgs},
    /*  25 */ {13, 1, &kConNoArgs},
    /*  26 */ {14, 1, &kConNoArgs},
    /*  30 */ {15, 1, &kConNoArgs},
    /*  31 */ {16, 1, &kConNoArgs},
    /*  32 */ {17, 1, &kConNoArgs},
    /*  33 */ {18, 1, &kConNoArgs}, {18, 2, kInts_n}, {18, 2, kInts_n_n},
    /*  39 */ {19, 2, kInts_b},
    /*  40 */ {20, 1, &kConNoArgs}, {20, 2, kInts_b},
    /*  44 */ {22, 1, &kConNoArgs}, {22, 2, kInts_m32768_32767},
    /*  45 */ {23, 1, &kConNoArgs}, {23, 2, kInts_m1000_1000},
    /*  46 */ {24, 1, &kConNoArgs},
    /*  47 */ {25, 1, &kConNoArgs}, {25, 2, kInts_n},
    /*  49 */ {26, 1, &kConNoArgs}, {26, 2, kInts_0_65535},
    /*  50 */ {27, 2, kInts_0_1},
    /*  52 */ {28, 2, kInts_0_11},
    /*  63 */ {29, 1, &kConNoArgs},
    /*  64 */ {30, 1, &kConNoArgs},
    /*  70 */ {31, 2, kInts_0_2},
    /*  72 */ {32, 1, &kConNoArgs},
    /*  73 */ {33, 2, kInts_b},
    /*  74 */ {34, 2, kInts_n}, {34, 2, kInts_n_n},
    /*  84 */ {35, 1, &kConNoArgs},
    /*  85 */ {36, 1, &kConNoArgs},
    /*  86 */ {37, 1, &kConNoArgs},
    /*  87 */ {38, 1, &kConNoArgs}, {38, 2, kInts_0_3},
    /*  88 */ {39, 1, &kConNoArgs}, {39, 2, kInts_0_2},
    /*  93 */ {40, 1, &kConNoArgs},
    /*  94 */ {41, 1, &kConNoArgs},
    /*  95 */ {42, 1, &kConNoArgs},
    /*  96 */ {43, 1, &kConNoArgs},
    /* 101 */ {44, 2, kInts_50000000_1000000000_50000000_1000000000_0_1},
              {44, 2, kInts_50_1000000000},
    /* 110 */ {45, 2, kInts_0_255},
    /* 111 */ {46, 1, &kConNoArgs},
    /* 114 */ {47, 1, &kConNoArgs}, {47, 2, kInts_0_1023},
    /* 115 */ {48, 1, &kConNoArgs}, {48, 2, kInts_0_255},
    /* 117 */ {49, 2, kInts_50000000_1000000000_n_n}, {49, 2, kInts_50000000_1000000000_n},
              {49, 2, kInts_50000000_1000000000},
    /* 118 */ {50, 1, &kConNoArgs}, {50, 2, kInts_0_255},
    /* 119 */ {51, 2, kInts_m32768_32767_m32768_32767},
    /* 130 */ {52, 1, &kConNoArgs},
    /* 131 */ {53, 1, &kConNoArgs},
    /* 132 */ {54, 1, &kConNoArgs},
    /* 133 */ {55, 1, &kConNoArgs},
    /* 134 */ {56, 1, &kConNoArgs},
    /* 137 */ {57, 1, &kConNoArgs},
    /* 138 */ {58, 2, kInts_0_3},
    /* 139 */ {59, 1, &kConNoArgs}, {59, 5, &kText_T2_16_16},
    /* 140 */ {60, 1, &kConNoArgs}, {60, 5, &kText_T1_6_6},
    /* 150 */ {61, 1, &kConNoArgs}, {61, 2, kInts_0_1},
    /* 151 */ {62, 8, &kConLine},
    /* 203 */ {63, 1, &kConNoArgs}, {63, 2, kInts_0_2},
    /* 204 */ {64, 1, &kConNoArgs}, {64, 2, kInts_n},
    /* 205 */ {65, 1, &kConNoArgs},
    /* 206 */ {66, 1, &kConNoArgs},
    /* 207 */ {67, 1, &kConNoArgs},
    /* 208 */ {68, 1, &kConNoArgs},
    /* 209 */ {69, 1, &kConNoArgs},
    /* 296 */ {70, 1, &kConNoArgs}, {70, 2, kInts_0_1023},
    /* 297 */ {71, 2, kInts_n}, {71, 2, kInts_n_n},
    /* 298 */ {72, 2, kInts_n},
    /* 299 */ {73, 2, kInts_n},
    /* 300 */ {74, 1, &kConNoArgs}, {74, 2, kInts_n}, {74, 2, kInts_n_n},
    /* 301 */ {75, 2, kInts_0_0_0_255}, {75, 2, kInts_1_1},
    /* 302 */ {76, 2, kInts_0_0_0_255}, {76, 2, kInts_1_1},
    /* 303 */ {77, 2, kInts_1_5}, {77, 2, kInts_1_2_n}, {77, 2, kInts_3_3_n_n},
    /* 304 */ {78, 1, &kConNoArgs}, {78, 2, kInts_0_255},
    /* 305 */ {79, 1, &kConNoArgs},
    /* 306 */ {80, 2, kInts_0_65535},
    /* 308 */ {82, 2, kInts_DE_RH_SE_EX_EI_AF_0_2},
    /* 309 */ {83, 2, kInts_PE_TH_ME_CO_AF_0_1},
    /* 313 */ {84, 2, kInts_m32768_32767},
    /* 318 */ {85, 1, &kConNoArgs},
    /* 319 */ {86, 1, &kConNoArgs},
    /* 321 */ {87, 2, kInts_m32768_32767},
    /* 322 */ {88, 1, &kConNoArgs}, {88, 2, kInts_K1_1_65535_1_32767},
              {88, 2, kInts_K1_A_B_C_D_E_F_G_H_1_65535_1_32767},
    /* 323 */ {89, 2, kInts_K1_A_B_C_D_E_F_G_H}, {89, 2, kInts_K1}, {89, 1, &kConNoArgs},
    /* 324 */ {90, 2, kInts_K1_A_B_C_D_E_F_G_H}, {90, 2, kInts_K1}, {90, 1, &kConNoArgs},
    /* 325 */ {91, 2, kInts_0_3},
    /* 326 */ {92, 2, kInts_n}, {92, 1, &kConNoArgs},
    /* 327 */ {93, 2, kInts_0_1},
    /* 328 */ {94, 1, &kConNoArgs},
    /* 329 */ {95, 1, &kConNoArgs},
    /* 330 */ {96, 1, &kConNoArgs}, {96, 2, kInts_m32768_32767_m32768_32767},
              {96, 2, kInts_m32768_32767},
    /* 331 */ {97, 1, &kConNoArgs}, {97, 2, kInts_0_255},
    /* 332 */ {98, 1, &kConNoArgs}, {98, 2, kInts_0_255},
    /* 333 */ {99, 2, kInts_R_T_0_255}, {99, 2, kInts_R_T_0_255_n},
    /* 334 */ {100, 2, kInts_b},
    /* 335 */ {101, 2, kInts_0_1},
    /* 336 */ {102, 1, &kConNoArgs},
    /* 337 */ {103, 1, &kConNoArgs}, {103, 2, kInts_0_255},
    /* 338 */ {104, 1, &kConNoArgs}, {104, 5, &kText_T4_1_340},
    /* 340 */ {105, 1, &kConNoArgs},
    /* 341 */ {106, 1, &kConNoArgs},
    /* 342 */ {107, 1, &kConNoArgs}, {107, 2, kInts_n}, {107, 2, kInts_n_n},
    /* 343 */ {108, 1, &kConNoArgs}, {108, 2, kInts_0_2},
    /* 344 */ {109, 1, &kConNoArgs}, {109, 2, kInts_0_999}, {109, 4, &kBytes_H2_128},
    /* 345 */ {110, 2, kInts_0_3},
    /* 346 */ {111, 1, &kConNoArgs},
    /* 347 */ {112, 1, &kConNoArgs},
    /* 348 */ {113, 1, &kConNoArgs},
    /* 349 */ {114, 1, &kConNoArgs},
    /* 357 */ {122, 2, kInts_0_13},
    /* 360 */ {125, 1, &kConNoArgs},
    /* 361 */ {126, 1, &kConNoArgs}, {126, 2, kInts_n}, {126, 2, kInts_n_n},
    /* 362 */ {127, 1, &kConNoArgs}, {127, 2, kInts_n}, {127, 2, kInts_n_n},
              {127, 2, kInts_5_5_n_n},
    /* 366 */ {131, 2, kInts_0_0}, {131, 2, kInts_1_1_n_n_n_n},
    /* 367 */ {132, 2, kInts_0_0}, {132, 2, kInts_1_1_n_n_n_n},
    /* 368 */ {133, 2, kInts_0_0}, {133, 2, kInts_1_1_n_n_n},
    /* 369 */ {134, 2, kInts_0_0}, {134, 2, kInts_1_1_n_n_n},
    /* 370 */ {135, 2, kInts_b},
    /* 371 */ {136, 1, &kConNoArgs}, {136, 2, kInts_n}, {136, 2, kInts_n_n},
    /* 372 */ {137, 1, &kConNoArgs}, {137, 2, kInts_1_3_0_32767},
    /* 373 */ {138, 4, &kBytes_H64_64},
    /* 374 */ {139, 1, &kConNoArgs}, {139, 2, kInts_n}, {139, 2, kInts_n_n},
    /* 375 */ {140, 2, kInts_0_1},
    /* 376 */ {141, 1, &kConNoArgs}, {141, 2, kInts_0_3000}, {141, 2, kInts_n_n},
    /* 377 */ {142, 1, &kConNoArgs},
    /* 378 */ {143, 1, &kConNoArgs},
    /* 379 */ {144, 1, &kConNoArgs}, {144, 2, kInts_0_3000},
    /* 380 */ {145, 1, &kConNoArgs}, {145, 2, kInts_n},
    /* 381 */ {146, 2, kInts_b},
    /* 382 */ {147, 1, &kConNoArgs},
    /* 386 */ {148, 2, kInts_b},
    /* 387 */ {149, 1, &kConNoArgs},
    /* 388 */ {150, 2, kInts_eight_n}, {150, 2, kInts_ten_n},
    /* 390 */ {151, 2, kInts_b},
    /* 391 */ {152, 1, &kConNoArgs},
    /* 392 */ {153, 1, &kConNoArgs}, {153, 2, kInts_0_65535},
    /* 393 */ {154, 2, kInts_0_256_m32768_32767},
    /* 394 */ {155, 2, kInts_0_256},
    /* 395 */ {156, 1, &kConNoArgs},
    /* 396 */ {157, 2, kInts_3_20_0_0_0_1}, {157, 2, kInts_3_20_1_1_0_1_0_255},
    /* 397 */ {158, 2, kInts_3_20},
    /* 398 */ {159, 2, kInts_3_20_b},
    /* 399 */ {160, 2, kInts_3_20_0_0}, {160, 2, kInts_3_20_1_1_0_1},
    /* 400 */ {161, 2, kInts_0_65535},
    /* 402 */ {162, 1, &kConNoArgs}, {162, 2, kInts_n}, {162, 2, kInts_n_n},
    /* 404 */ {163, 1, &kConNoArgs}, {163, 2, kInts_0_65535},
    /* 405 */ {164, 1, &kConNoArgs}, {164, 2, kInts_0_65535},
    /* 406 */ {165, 1, &kConNoArgs}, {165, 2, kInts_n}, {165, 2, kInts_n_n},
    /* 407 */ {166, 1, &kConNoArgs}, {166, 2, kInts_n}, {166, 5, &kText_T4_1_1},
    /* 409 */ {167, 1, &kConNoArgs}, {167, 2, kInts_n},
    /* 410 */ {168, 2, kInts_n},
    /* 411 */ {169, 1, &kConNoArgs},
    /* 500 */ {170, 2, kInts_n}, {170, 2, kInts_n_n},
    /* 501 */ {171, 2, kInts_n_n}, {171, 2, kInts_n_n_n},
    /* 502 */ {172, 7, &kPair_20_150_20_150_T_0_120},
    /* 503 */ {173, 1, &kConNoArgs},
    /* 504 */ {174, 5, &kText_T3_0_340},
    /*   - */ {175, 1, &kConNoArgs},
    /* 506 */ {176, 2, kInts_0_65535},
    /* 507 */ {177, 1, &kConNoArgs}, {177, 2, kInts_0_255},
    /* 508 */ {178, 1, &kConNoArgs},
    /* 510 */ {180, 2, kInts_20_100_20_150},
    /* 511 */ {181, 1, &kConNoArgs},
    /* 512 */ {182, 2, kInts_RESET}, {182, 2, kInts_ENABLE_DISABLE_n},
    /* 513 */ {183, 2, kInts_0_999},
    /* 515 */ {184, 2, kInts_n_0_25000_0_32767_0_24000},
    /* 516 */ {185, 1, &kConNoArgs}, {185, 2, kInts_n},
    /* 517 */ {186, 1, &kConNoArgs}, {186, 2, kInts_N_G_E_V_P_R_H_T},
              {186, 2, kInts_N_G_E_V_P_R_H_T_n}, {186, 2, kInts_N_G_E_V_P_R_H_T_n_n_n},
    /* 518 */ {187, 1, &kConNoArgs}, {187, 2, kInts_K2},
    /* 519 */ {188, 1, &kConNoArgs},
    /* 520 */ {189, 2, kInts_STUN_REVIVE_KILL_ERASE_NO_STUN_TX_STUN_FULL_STUN},
    /* 550 */ {190, 2, kInts_1_2},
    /* 551 */ {191, 1, &kConNoArgs},
    /* 553 */ {192, 8, &kConLine},
    /* 590 */ {193, 1, &kConNoArgs}, {193, 8, &kConLine},
    /* 591 */ {194, 1, &kConNoArgs}, {194, 8, &kConLine},
    /* 594 */ {195, 8, &kConLine},
    /* 595 */ {196, 1, &kConNoArgs}, {196, 8, &kConLine},
    /* 596 */ {197, 8, &kConLine},
    /* 600 */ {198, 1, &kConNoArgs},
    /* 700 */ {199, 1, &kConNoArgs}, {199, 2, kInts_0_65535},
    /* 701 */ {200, 1, &kConNoArgs}, {200, 2, kInts_0_65535},
              {200, 2, kInts_m32768_32767_m32768_32767},
    /* 702 */ {201, 1, &kConNoArgs}, {201, 2, kInts_0_65535},
    /* 703 */ {202, 1, &kConNoArgs}, {202, 2, kInts_0_1}, {202, 2, kInts_0_255_0_1},
    /* 704 */ {203, 2, kInts_0_6},
    /* 705 */ {204, 2, kInts_b},
    /* 706 */ {205, 2, kInts_0_7},
    /* 707 */ {206, 1, &kConNoArgs}, {206, 2, kInts_0_8},
    /* 708 */ {207, 2, kInts_0_5},
    /* 709 */ {208, 2, kInts_1_2},
    /* 710 */ {209, 2, kInts_n},
    /* 711 */ {210, 2, kInts_0_9},
    /* 712 */ {211, 2, kInts_0_9},
    /* 713 */ {212, 1, &kConNoArgs}, {212, 2, kInts_n}, {212, 2, kInts_n_n}, {212, 2, kInts_n_n_n},
              {212, 2, kInts_n_n_n_n}, {212, 2, kInts_n_n_n_n_n},
    /* 714 */ {213, 1, &kConNoArgs}, {213, 2, kInts_0_11},
    /* 715 */ {214, 2, kInts_0_6},
    /* 716 */ {215, 2, kInts_n},
    /* 720 */ {216, 1, &kConNoArgs},
    /* 721 */ {217, 1, &kConNoArgs}, {217, 2, kInts_n_n},
    /* 722 */ {218, 2, kInts_n_n},
    /* 731 */ {219, 1, &kConNoArgs}, {219, 2, kInts_0_65535},
    /* 732 */ {220, 1, &kConNoArgs}, {220, 2, kInts_0_65535},
    /* 733 */ {221, 1, &kConNoArgs}, {221, 2, kInts_0_65535},
    /* 734 */ {222, 1, &kConNoArgs}, {222, 2, kInts_0_65535},
    /* 735 */ {223, 1, &kConNoArgs}, {223, 2, kInts_0_65535},
    /* 740 */ {224, 5, &kText_T4_1_340},
    /* 741 */ {225, 1, &kConNoArgs},
    /* 750 */ {226, 1, &kConNoArgs}, {226, 2, kInts_0_65535},
    /* 751 */ {227, 1, &kConNoArgs}, {227, 2, kInts_nine_n},
    /* 752 */ {228, 1, &kConNoArgs}, {228, 2, kInts_twelve_n}, {228, 2, kInts_ten_n},
    /* 753 */ {229, 1, &kConNoArgs}, {229, 2, kInts_eleven_n},
    /* 755 */ {230, 1, &kConNoArgs}, {230, 2, kInts_0_65535},
    /* 760 */ {231, 1, &kConNoArgs}, {231, 2, kInts_n}, {231, 2, kInts_n_n}, {231, 2, kInts_n_n_n},
    /* 761 */ {232, 1, &kConNoArgs}, {232, 2, kInts_0_1}, {232, 2, kInts_three_0_1},
              {232, 2, kInts_four_0_1}, {232, 2, kInts_five_0_1},
              {232, 2, kInts_five_0_1_0_15_0_4095},
    /* 762 */ {233, 1, &kConNoArgs}, {233, 2, kInts_0_1}, {233, 2, kInts_0_63_0_1},
    /* 763 */ {234, 1, &kConNoArgs}, {234, 2, kInts_0_1}, {234, 2, kInts_0_63_0_1},
    /* 764 */ {235, 2, kInts_0_1},
    /* 802 */ {237, 1, &kConNoArgs},
    /* 805 */ {238, 2, kInts_n}, {238, 2, kInts_n_n},
    /* 820 */ {239, 1, &kConNoArgs}, {239, 2, kInts_0_255},
    /* 856 */ {240, 2, kInts_0_255_0_255},
    /*   - */ {243, 2, kInts_START_STOP_START_TX_STOP_TX},
    /* 902 */ {244, 5, &kText_T2_0_340},
    /* 903 */ {245, 8, &kConLine},
    {0, 0, nullptr},
};
