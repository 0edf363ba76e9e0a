/*
 * Provides unsigned 128- and 256-bit integers: constants, comparison, addition, multiplication,
 * shift and division, plus conversion between these values and decimal text, including fixed-point
 * amounts with QEL_DECIMAL_SCALE fractional digits. Values are unpacked into 64-bit limb arrays,
 * least significant first, handled by generic limb routines, and packed back; the 128- and 256-bit
 * entry points share the add and multiply code through one function-pointer type. Parsing sums
 * digit times 10^k from the precomputed power tables, and printing divides by 10 repeatedly.
 * Several text functions return thread-local buffers that the next call on the same thread
 * overwrites, while the others return heap copies the caller frees. The C locale used for strtod
 * is created once on first use.
 */
#include "qel_math_convert.h"

#include <errno.h>
#include <locale.h>
#include <pthread.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "qel_common.h"
#include "qel_math_convert_internal.h"

#define LOG_TAG "qel_math_convert"

/* The layout is part of the contract (serialised amounts, the other edition's structs). */
_Static_assert(sizeof(uint128_t) == 16, "uint128_t is 16 bytes");
/* uint128_t stores its low half first, but uint256_t stores its high half first, so the two nest
   in opposite orders; any code that views these values as bytes depends on these offsets. */
_Static_assert(offsetof(uint128_t, lo) == 0 && offsetof(uint128_t, hi) == 8, "uint128_t: low half first");
_Static_assert(sizeof(uint256_t) == 32, "uint256_t is 32 bytes");
_Static_assert(offsetof(uint256_t, hi) == 0 && offsetof(uint256_t, lo) == 16, "uint256_t: high half first");
_Static_assert(sizeof(uint512_t) == 64, "uint512_t is 64 bytes");

const uint128_t uint128_0 = {0, 0};
const uint128_t uint128_1 = {1, 0};
const uint128_t uint128_max = {UINT64_MAX, UINT64_MAX};
const uint256_t uint256_0 = {{0, 0}, {0, 0}};
/* The initialiser order follows the declared layout: uint128_t takes {lo, hi}, uint256_t takes
   {hi, lo}, so uint256_1 has its value in lo.lo. */
const uint256_t uint256_1 = {{0, 0}, {1, 0}};
const uint256_t uint256_max = {{UINT64_MAX, UINT64_MAX}, {UINT64_MAX, UINT64_MAX}};
const uint512_t uint512_0 = {{{0, 0}, {0, 0}}, {{0, 0}, {0, 0}}};

/* Shown only in the overflow message of qel_uint256_scan_uninteger; no code parses it. */
static const char c_max256_text[] = "115792089237316195423570985008687907853269984665640564039457584007913129639935";

/* 10^0 .. 10^38 */
const uint128_t c_pow10[39] = {
    {.lo = 0x0000000000000001ULL, .hi = 0x0000000000000000ULL},
    {.lo = 0x000000000000000AULL, .hi = 0x0000000000000000ULL},
    {.lo = 0x0000000000000064ULL, .hi = 0x0000000000000000ULL},
    {.lo = 0x00000000000003E8ULL, .hi = 0x0000000000000000ULL},
    {.lo = 0x0000000000002710ULL, .hi = 0x0000000000000000ULL},
    {.lo = 0x00000000000186A0ULL, .hi = 0x0000000000000000ULL},
    {.lo = 0x00000000000F4240ULL, .hi = 0x0000000000000000ULL},
    {.lo = 0x0000000000989680ULL, .hi = 0x0000000000000000ULL},
    {.lo = 0x0000000005F5E100ULL, .hi = 0x0000000000000000ULL},
    {.lo = 0x000000003B9ACA00ULL, .hi = 0x0000000000000000ULL},
    {.lo = 0x00000002540BE400ULL, .hi = 0x0000000000000000ULL},
    {.lo = 0x000000174876E800ULL, .hi = 0x0000000000000000ULL},
    {.lo = 0x000000E8D4A51000ULL, .hi = 0x0000000000000000ULL},
    {.lo = 0x000009184E72A000ULL, .hi = 0x0000000000000000ULL},
    {.lo = 0x00005AF3107A4000ULL, .hi = 0x0000000000000000ULL},
    {.lo = 0x00038D7EA4C68000ULL, .hi = 0x0000000000000000ULL},
    {.lo = 0x002386F26FC10000ULL, .hi = 0x0000000000000000ULL},
    {.lo = 0x016345785D8A0000ULL, .hi = 0x0000000000000000ULL},
    {.lo = 0x0DE0B6B3A7640000ULL, .hi = 0x0000000000000000ULL},
    {.lo = 0x8AC7230489E80000ULL, .hi = 0x0000000000000000ULL},
    {.lo = 0x6BC75E2D63100000ULL, .hi = 0x0000000000000005ULL},
    {.lo = 0x35C9ADC5DEA00000ULL, .hi = 0x0000000000000036ULL},
    {.lo = 0x19E0C9BAB2400000ULL, .hi = 0x000000000000021EULL},
    {.lo = 0x02C7E14AF6800000ULL, .hi = 0x000000000000152DULL},
    {.lo = 0x1BCECCEDA1000000ULL, .hi = 0x000000000000D3C2ULL},
    {.lo = 0x161401484A000000ULL, .hi = 0x0000000000084595ULL},
    {.lo = 0xDCC80CD2E4000000ULL, .hi = 0x000000000052B7D2ULL},
    {.lo = 0x9FD0803CE8000000ULL, .hi = 0x00000000033B2E3CULL},
    {.lo = 0x3E25026110000000ULL, .hi = 0x00000000204FCE5EULL},
    {.lo = 0x6D7217CAA0000000ULL, .hi = 0x00000001431E0FAEULL},
    {.lo = 0x4674EDEA40000000ULL, .hi = 0x0000000C9F2C9CD0ULL},
    {.lo = 0xC0914B2680000000ULL, .hi = 0x0000007E37BE2022ULL},
    {.lo = 0x85ACEF8100000000ULL, .hi = 0x000004EE2D6D415BULL},
    {.lo = 0x38C15B0A00000000ULL, .hi = 0x0000314DC6448D93ULL},
    {.lo = 0x378D8E6400000000ULL, .hi = 0x0001ED09BEAD87C0ULL},
    {.lo = 0x2B878FE800000000ULL, .hi = 0x0013426172C74D82ULL},
    {.lo = 0xB34B9F1000000000ULL, .hi = 0x00C097CE7BC90715ULL},
    {.lo = 0x00F436A000000000ULL, .hi = 0x0785EE10D5DA46D9ULL},
    {.lo = 0x098A224000000000ULL, .hi = 0x4B3B4CA85A86C47AULL},
};

/* 10^0 .. 10^77 */
const uint256_t c_pow10_double[78] = {
    {.hi = {.lo = 0x0000000000000000ULL, .hi = 0x0000000000000000ULL},
     .lo = {.lo = 0x0000000000000001ULL, .hi = 0x0000000000000000ULL}},
    {.hi = {.lo = 0x0000000000000000ULL, .hi = 0x0000000000000000ULL},
     .lo = {.lo = 0x000000000000000AULL, .hi = 0x0000000000000000ULL}},
    {.hi = {.lo = 0x0000000000000000ULL, .hi = 0x0000000000000000ULL},
     .lo = {.lo = 0x0000000000000064ULL, .hi = 0x0000000000000000ULL}},
    {.hi = {.lo = 0x0000000000000000ULL, .hi = 0x0000000000000000ULL},
     .lo = {.lo = 0x00000000000003E8ULL, .hi = 0x0000000000000000ULL}},
    {.hi = {.lo = 0x0000000000000000ULL, .hi = 0x0000000000000000ULL},
     .lo = {.lo = 0x0000000000002710ULL, .hi = 0x0000000000000000ULL}},
    {.hi = {.lo = 0x0000000000000000ULL, .hi = 0x0000000000000000ULL},
     .lo = {.lo = 0x00000000000186A0ULL, .hi = 0x0000000000000000ULL}},
    {.hi = {.lo = 0x0000000000000000ULL, .hi = 0x0000000000000000ULL},
     .lo = {.lo = 0x00000000000F4240ULL, .hi = 0x0000000000000000ULL}},
    {.hi = {.lo = 0x0000000000000000ULL, .hi = 0x0000000000000000ULL},
     .lo = {.lo = 0x0000000000989680ULL, .hi = 0x0000000000000000ULL}},
    {.hi = {.lo = 0x0000000000000000ULL, .hi = 0x0000000000000000ULL},
     .lo = {.lo = 0x0000000005F5E100ULL, .hi = 0x0000000000000000ULL}},
    {.hi = {.lo = 0x0000000000000000ULL, .hi = 0x0000000000000000ULL},
     .lo = {.lo = 0x000000003B9ACA00ULL, .hi = 0x0000000000000000ULL}},
    {.hi = {.lo = 0x0000000000000000ULL, .hi = 0x0000000000000000ULL},
     .lo = {.lo = 0x00000002540BE400ULL, .hi = 0x0000000000000000ULL}},
    {.hi = {.lo = 0x0000000000000000ULL, .hi = 0x0000000000000000ULL},
     .lo = {.lo = 0x000000174876E800ULL, .hi = 0x0000000000000000ULL}},
    {.hi = {.lo = 0x0000000000000000ULL, .hi = 0x0000000000000000ULL},
     .lo = {.lo = 0x000000E8D4A51000ULL, .hi = 0x0000000000000000ULL}},
    {.hi = {.lo = 0x0000000000000000ULL, .hi = 0x0000000000000000ULL},
     .lo = {.lo = 0x000009184E72A000ULL, .hi = 0x0000000000000000ULL}},
    {.hi = {.lo = 0x0000000000000000ULL, .hi = 0x0000000000000000ULL},
     .lo = {.lo = 0x00005AF3107A4000ULL, .hi = 0x0000000000000000ULL}},
    {.hi = {.lo = 0x0000000000000000ULL, .hi = 0x0000000000000000ULL},
     .lo = {.lo = 0x00038D7EA4C68000ULL, .hi = 0x0000000000000000ULL}},
    {.hi = {.lo = 0x0000000000000000ULL, .hi = 0x0000000000000000ULL},
     .lo = {.lo = 0x002386F26FC10000ULL, .hi = 0x0000000000000000ULL}},
    {.hi = {.lo = 0x0000000000000000ULL, .hi = 0x0000000000000000ULL},
     .lo = {.lo = 0x016345785D8A0000ULL, .hi = 0x0000000000000000ULL}},
    {.hi = {.lo = 0x0000000000000000ULL, .hi = 0x0000000000000000ULL},
     .lo = {.lo = 0x0DE0B6B3A7640000ULL, .hi = 0x0000000000000000ULL}},
    {.hi = {.lo = 0x0000000000000000ULL, .hi = 0x0000000000000000ULL},
     .lo = {.lo = 0x8AC7230489E80000ULL, .hi = 0x0000000000000000ULL}},
    {.hi = {.lo = 0x0000000000000000ULL, .hi = 0x0000000000000000ULL},
     .lo = {.lo = 0x6BC75E2D63100000ULL, .hi = 0x0000000000000005ULL}},
    {.hi = {.lo = 0x0000000000000000ULL, .hi = 0x0000000000000000ULL},
     .lo = {.lo = 0x35C9ADC5DEA00000ULL, .hi = 0x0000000000000036ULL}},
    {.hi = {.lo = 0x0000000000000000ULL, .hi = 0x0000000000000000ULL},
     .lo = {.lo = 0x19E0C9BAB2400000ULL, .hi = 0x000000000000021EULL}},
    {.hi = {.lo = 0x0000000000000000ULL, .hi = 0x0000000000000000ULL},
     .lo = {.lo = 0x02C7E14AF6800000ULL, .hi = 0x000000000000152DULL}},
    {.hi = {.lo = 0x0000000000000000ULL, .hi = 0x0000000000000000ULL},
     .lo = {.lo = 0x1BCECCEDA1000000ULL, .hi = 0x000000000000D3C2ULL}},
    {.hi = {.lo = 0x0000000000000000ULL, .hi = 0x0000000000000000ULL},
     .lo = {.lo = 0x161401484A000000ULL, .hi = 0x0000000000084595ULL}},
    {.hi = {.lo = 0x0000000000000000ULL, .hi = 0x0000000000000000ULL},
     .lo = {.lo = 0xDCC80CD2E4000000ULL, .hi = 0x000000000052B7D2ULL}},
    {.hi = {.lo = 0x0000000000000000ULL, .hi = 0x0000000000000000ULL},
     .lo = {.lo = 0x9FD0803CE8000000ULL, .hi = 0x00000000033B2E3CULL}},
    {.hi = {.lo = 0x0000000000000000ULL, .hi = 0x0000000000000000ULL},
     .lo = {.lo = 0x3E25026110000000ULL, .hi = 0x00000000204FCE5EULL}},
    {.hi = {.lo = 0x0000000000000000ULL, .hi = 0x0000000000000000ULL},
     .lo = {.lo = 0x6D7217CAA0000000ULL, .hi = 0x00000001431E0FAEULL}},
    {.hi = {.lo = 0x0000000000000000ULL, .hi = 0x0000000000000000ULL},
     .lo = {.lo = 0x4674EDEA40000000ULL, .hi = 0x0000000C9F2C9CD0ULL}},
    {.hi = {.lo = 0x0000000000000000ULL, .hi = 0x0000000000000000ULL},
     .lo = {.lo = 0xC0914B2680000000ULL, .hi = 0x0000007E37BE2022ULL}},
    {.hi = {.lo = 0x0000000000000000ULL, .hi = 0x0000000000000000ULL},
     .lo = {.lo = 0x85ACEF8100000000ULL, .hi = 0x000004EE2D6D415BULL}},
    {.hi = {.lo = 0x0000000000000000ULL, .hi = 0x0000000000000000ULL},
     .lo = {.lo = 0x38C15B0A00000000ULL, .hi = 0x0000314DC6448D93ULL}},
    {.hi = {.lo = 0x0000000000000000ULL, .hi = 0x0000000000000000ULL},
     .lo = {.lo = 0x378D8E6400000000ULL, .hi = 0x0001ED09BEAD87C0ULL}},
    {.hi = {.lo = 0x0000000000000000ULL, .hi = 0x0000000000000000ULL},
     .lo = {.lo = 0x2B878FE800000000ULL, .hi = 0x0013426172C74D82ULL}},
    {.hi = {.lo = 0x0000000000000000ULL, .hi = 0x0000000000000000ULL},
     .lo = {.lo = 0xB34B9F1000000000ULL, .hi = 0x00C097CE7BC90715ULL}},
    {.hi = {.lo = 0x0000000000000000ULL, .hi = 0x0000000000000000ULL},
     .lo = {.lo = 0x00F436A000000000ULL, .hi = 0x0785EE10D5DA46D9ULL}},
    {.hi = {.lo = 0x0000000000000000ULL, .hi = 0x0000000000000000ULL},
     .lo = {.lo = 0x098A224000000000ULL, .hi = 0x4B3B4CA85A86C47AULL}},
    {.hi = {.lo = 0x0000000000000002ULL, .hi = 0x0000000000000000ULL},
     .lo = {.lo = 0x5F65568000000000ULL, .hi = 0xF050FE938943ACC4ULL}},
    {.hi = {.lo = 0x000000000000001DULL, .hi = 0x0000000000000000ULL},
     .lo = {.lo = 0xB9F5610000000000ULL, .hi = 0x6329F1C35CA4BFABULL}},
    {.hi = {.lo = 0x0000000000000125ULL, .hi = 0x0000000000000000ULL},
     .lo = {.lo = 0x4395CA0000000000ULL, .hi = 0xDFA371A19E6F7CB5ULL}},
    {.hi = {.lo = 0x0000000000000B7AULL, .hi = 0x0000000000000000ULL},
     .lo = {.lo = 0xA3D9E40000000000ULL, .hi = 0xBC627050305ADF14ULL}},
    {.hi = {.lo = 0x00000000000072CBULL, .hi = 0x0000000000000000ULL},
     .lo = {.lo = 0x6682E80000000000ULL, .hi = 0x5BD86321E38CB6CEULL}},
    {.hi = {.lo = 0x0000000000047BF1ULL, .hi = 0x0000000000000000ULL},
     .lo = {.lo = 0x011D100000000000ULL, .hi = 0x9673DF52E37F2410ULL}},
    {.hi = {.lo = 0x00000000002CD76FULL, .hi = 0x0000000000000000ULL},
     .lo = {.lo = 0x0B22A00000000000ULL, .hi = 0xE086B93CE2F768A0ULL}},
    {.hi = {.lo = 0x0000000001C06A5EULL, .hi = 0x0000000000000000ULL},
     .lo = {.lo = 0x6F5A400000000000ULL, .hi = 0xC5433C60DDAA1640ULL}},
    {.hi = {.lo = 0x00000000118427B3ULL, .hi = 0x0000000000000000ULL},
     .lo = {.lo = 0x5986800000000000ULL, .hi = 0xB4A05BC8A8A4DE84ULL}},
    {.hi = {.lo = 0x00000000AF298D05ULL, .hi = 0x0000000000000000ULL},
     .lo = {.lo = 0x7F41000000000000ULL, .hi = 0x0E4395D69670B12BULL}},
    {.hi = {.lo = 0x00000006D79F8232ULL, .hi = 0x0000000000000000ULL},
     .lo = {.lo = 0xF88A000000000000ULL, .hi = 0x8EA3DA61E066EBB2ULL}},
    {.hi = {.lo = 0x000000446C3B15F9ULL, .hi = 0x0000000000000000ULL},
     .lo = {.lo = 0xB564000000000000ULL, .hi = 0x926687D2C40534FDULL}},
    {.hi = {.lo = 0x000002AC3A4EDBBFULL, .hi = 0x0000000000000000ULL},
     .lo = {.lo = 0x15E8000000000000ULL, .hi = 0xB8014E3BA83411E9ULL}},
    {.hi = {.lo = 0x00001ABA4714957DULL, .hi = 0x0000000000000000ULL},
     .lo = {.lo = 0xDB10000000000000ULL, .hi = 0x300D0E549208B31AULL}},
    {.hi = {.lo = 0x00010B46C6CDD6E3ULL, .hi = 0x0000000000000000ULL},
     .lo = {.lo = 0x8EA0000000000000ULL, .hi = 0xE0828F4DB456FF0CULL}},
    {.hi = {.lo = 0x000A70C3C40A64E6ULL, .hi = 0x0000000000000000ULL},
     .lo = {.lo = 0x9240000000000000ULL, .hi = 0xC51999090B65F67DULL}},
    {.hi = {.lo = 0x006867A5A867F103ULL, .hi = 0x0000000000000000ULL},
     .lo = {.lo = 0xB680000000000000ULL, .hi = 0xB2FFFA5A71FBA0E7ULL}},
    {.hi = {.lo = 0x04140C78940F6A24ULL, .hi = 0x0000000000000000ULL},
     .lo = {.lo = 0x2100000000000000ULL, .hi = 0xFDFFC78873D4490DULL}},
    {.hi = {.lo = 0x28C87CB5C89A2571ULL, .hi = 0x0000000000000000ULL},
     .lo = {.lo = 0x4A00000000000000ULL, .hi = 0xEBFDCB54864ADA83ULL}},
    {.hi = {.lo = 0x97D4DF19D6057673ULL, .hi = 0x0000000000000001ULL},
     .lo = {.lo = 0xE400000000000000ULL, .hi = 0x37E9F14D3EEC8920ULL}},
    {.hi = {.lo = 0xEE50B7025C36A080ULL, .hi = 0x000000000000000FULL},
     .lo = {.lo = 0xE800000000000000ULL, .hi = 0x2F236D04753D5B48ULL}},
    {.hi = {.lo = 0x4F2726179A224501ULL, .hi = 0x000000000000009FULL},
     .lo = {.lo = 0x1000000000000000ULL, .hi = 0xD762422C946590D9ULL}},
    {.hi = {.lo = 0x17877CEC0556B212ULL, .hi = 0x0000000000000639ULL},
     .lo = {.lo = 0xA000000000000000ULL, .hi = 0x69D695BDCBF7A87AULL}},
    {.hi = {.lo = 0xEB4AE1383562F4B8ULL, .hi = 0x0000000000003E3AULL},
     .lo = {.lo = 0x4000000000000000ULL, .hi = 0x2261D969F7AC94CAULL}},
    {.hi = {.lo = 0x30ECCC3215DD8F31ULL, .hi = 0x0000000000026E4DULL},
     .lo = {.lo = 0x8000000000000000ULL, .hi = 0x57D27E23ACBDCFE6ULL}},
    {.hi = {.lo = 0xE93FF9F4DAA797EDULL, .hi = 0x0000000000184F03ULL},
     .lo = {.lo = 0x0000000000000000ULL, .hi = 0x6E38ED64BF6A1F01ULL}},
    {.hi = {.lo = 0x1C7FC3908A8BEF46ULL, .hi = 0x0000000000F31627ULL},
     .lo = {.lo = 0x0000000000000000ULL, .hi = 0x4E3945EF7A25360AULL}},
    {.hi = {.lo = 0x1CFDA3A5697758BFULL, .hi = 0x00000000097EDD87ULL},
     .lo = {.lo = 0x0000000000000000ULL, .hi = 0x0E3CBB5AC5741C64ULL}},
    {.hi = {.lo = 0x21E864761EA97776ULL, .hi = 0x000000005EF4A747ULL},
     .lo = {.lo = 0x0000000000000000ULL, .hi = 0x8E5F518BB6891BE8ULL}},
    {.hi = {.lo = 0x5313EC9D329EAAA1ULL, .hi = 0x00000003B58E88C7ULL},
     .lo = {.lo = 0x0000000000000000ULL, .hi = 0x8FB92F75215B1710ULL}},
    {.hi = {.lo = 0x3EC73E23FA32AA4FULL, .hi = 0x00000025179157C9ULL},
     .lo = {.lo = 0x0000000000000000ULL, .hi = 0x9D3BDA934D8EE6A0ULL}},
    {.hi = {.lo = 0x73C86D67C5FAA71CULL, .hi = 0x00000172EBAD6DDCULL},
     .lo = {.lo = 0x0000000000000000ULL, .hi = 0x245689C107950240ULL}},
    {.hi = {.lo = 0x85D4460DBBCA8719ULL, .hi = 0x00000E7D34C64A9CULL},
     .lo = {.lo = 0x0000000000000000ULL, .hi = 0x6B61618A4BD21680ULL}},
    {.hi = {.lo = 0x3A4ABC8955E946FEULL, .hi = 0x000090E40FBEEA1DULL},
     .lo = {.lo = 0x0000000000000000ULL, .hi = 0x31CDCF66F634E100ULL}},
    {.hi = {.lo = 0x46EB5D5D5B1CC5EDULL, .hi = 0x0005A8E89D752524ULL},
     .lo = {.lo = 0x0000000000000000ULL, .hi = 0xF20A1A059E10CA00ULL}},
    {.hi = {.lo = 0xC531A5A58F1FBB4BULL, .hi = 0x003899162693736AULL},
     .lo = {.lo = 0x0000000000000000ULL, .hi = 0x746504382CA7E400ULL}},
    {.hi = {.lo = 0xB3F07877973D50F2ULL, .hi = 0x0235FADD81C2822BULL},
     .lo = {.lo = 0x0000000000000000ULL, .hi = 0x8BF22A31BE8EE800ULL}},
    {.hi = {.lo = 0x0764B4ABE8652979ULL, .hi = 0x161BCCA7119915B5ULL},
     .lo = {.lo = 0x0000000000000000ULL, .hi = 0x7775A5F171951000ULL}},
    {.hi = {.lo = 0x49EF0EB713F39EBEULL, .hi = 0xDD15FE86AFFAD912ULL},
     .lo = {.lo = 0x0000000000000000ULL, .hi = 0xAA987B6E6FD2A000ULL}},
};

/* ---- limb arithmetic: l[0] is the least significant 64 bits ---- */

static void s_to_limbs(uint256_t a, uint64_t l[4])
{
    /* Limb order is chosen by field name, not by memory layout, so it stays right whatever order
       the struct halves have. */
    l[0] = a.lo.lo;
    l[1] = a.lo.hi;
    l[2] = a.hi.lo;
    l[3] = a.hi.hi;
}

static uint256_t s_from_limbs(const uint64_t l[4])
{
    /* The initialiser lists hi before lo to match uint256_t's layout, while the limbs come least
       significant first. */
    uint256_t r = {{l[2], l[3]}, {l[0], l[1]}};
    return r;
}

/* 64 x 64 -> 128 bits through 32-bit halves. */
static void s_mul64(uint64_t a, uint64_t b, uint64_t *lo, uint64_t *hi)
{
    /* Each partial product of two 32-bit halves fits in 64 bits. mid adds three values below 2^32,
       so it cannot overflow, and its upper bits carry into hi. For a = b = 2^32 only p11 is 1,
       which gives lo 0 and hi 1, that is 2^64. */
    uint64_t a0 = a & 0xFFFFFFFFu, a1 = a >> 32, b0 = b & 0xFFFFFFFFu, b1 = b >> 32;
    uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
    uint64_t mid = (p00 >> 32) + (p01 & 0xFFFFFFFFu) + (p10 & 0xFFFFFFFFu);
    *lo = (p00 & 0xFFFFFFFFu) | (mid << 32);
    *hi = p11 + (p01 >> 32) + (p10 >> 32) + (mid >> 32);
}

/* Multiplies n-limb numbers, keeps n limbs, returns non-zero when the product did not fit. */
static int s_mul_limbs(const uint64_t *a, const uint64_t *b, uint64_t *out, int n)
{
    /* Schoolbook multiplication into 2n limbs; acc has 8 limbs, so n may be at most 4. The
       overflow flag is set when any limb at or above n is non-zero, and out then holds the product
       modulo 2^(64n). */
    uint64_t acc[8] = {0};
    for (int i = 0; i < n; i++) {
        uint64_t carry = 0;
        for (int j = 0; j < n; j++) {
            uint64_t lo, hi;
            s_mul64(a[i], b[j], &lo, &hi);
            /* The low part is added to the accumulator and then the running carry, each wrap
               adding 1 to hi; hi cannot wrap, because a limb product plus two limbs stays below
               2^128. */
            uint64_t s = acc[i + j] + lo;
            hi += s < lo;
            s += carry;
            hi += s < carry;
            acc[i + j] = s;
            carry = hi;
        }
        /* No earlier row reached limb i + n, so the row's last carry can be stored there without
           adding. */
        acc[i + n] = carry;
    }
    int overflow = 0;
    for (int k = n; k < 2 * n; k++)
        overflow |= acc[k] != 0;
    memcpy(out, acc, (size_t)n * sizeof(uint64_t));
    return overflow;
}

static int s_add_limbs(const uint64_t *a, const uint64_t *b, uint64_t *out, int n)
{
    /* At most one carry arises per limb across the two additions. out may be the same array as a,
       as in s_scan_digits, because each limb is read before it is written. The result is 1 when
       the sum needs a limb beyond n. */
    uint64_t carry = 0;
    for (int i = 0; i < n; i++) {
        uint64_t s = a[i] + carry;
        carry = s < carry;
        s += b[i];
        carry += s < b[i];
        out[i] = s;
    }
    return carry != 0;
}

/* Divides the limbs in place by a small divisor and returns the remainder. */
static uint32_t s_divmod_small(uint64_t *l, int n, uint32_t d)
{
    /* Works from the most significant limb down in 32-bit halves: rem is below d, which is below
       2^32, so rem << 32 plus a half fits in 64 bits, and each partial quotient stays below 2^32. */
    uint64_t rem = 0;
    for (int i = n - 1; i >= 0; i--) {
        uint64_t hi = (rem << 32) | (l[i] >> 32);
        uint64_t qh = hi / d;
        rem = hi % d;
        uint64_t lo = (rem << 32) | (l[i] & 0xFFFFFFFFu);
        uint64_t ql = lo / d;
        rem = lo % d;
        l[i] = (qh << 32) | ql;
    }
    return (uint32_t)rem;
}

static bool s_limbs_zero(const uint64_t *l, int n)
{
    for (int i = 0; i < n; i++)
        if (l[i])
            return false;
    return true;
}

/* The high halves decide unless they are equal; the result is -1, 0 or 1, like the limb
   comparisons. */
int compare128(uint128_t a, uint128_t b)
{
    if (a.hi != b.hi)
        return a.hi < b.hi ? -1 : 1;
    if (a.lo != b.lo)
        return a.lo < b.lo ? -1 : 1;
    return 0;
}

int compare256(uint256_t a, uint256_t b)
{
    int c = compare128(a.hi, b.hi);
    return c ? c : compare128(a.lo, b.lo);
}

typedef int (*s_limb_op)(const uint64_t *, const uint64_t *, uint64_t *, int);

/* Both 128-bit wrappers pack lo and hi as two limbs and return the limb routine's carry or
   overflow flag, with *a_out set to the result truncated to 128 bits. */
static int s_op128(s_limb_op a_op, uint128_t a, uint128_t b, uint128_t *a_out)
{
    uint64_t x[2] = {a.lo, a.hi}, y[2] = {b.lo, b.hi}, r[2];
    int overflow = a_op(x, y, r, 2);
    a_out->lo = r[0];
    a_out->hi = r[1];
    return overflow;
}

/* Same for 256 bits: 4 limbs, non-zero on a carry out of the sum or a product wider than 256 bits,
   and *a_out truncated. */
static int s_op256(s_limb_op a_op, uint256_t a, uint256_t b, uint256_t *a_out)
{
    uint64_t x[4], y[4], r[4];
    s_to_limbs(a, x);
    s_to_limbs(b, y);
    int overflow = a_op(x, y, r, 4);
    *a_out = s_from_limbs(r);
    return overflow;
}

int SUM_128_128(uint128_t a, uint128_t b, uint128_t *a_out) { return s_op128(s_add_limbs, a, b, a_out); }
int SUM_256_256(uint256_t a, uint256_t b, uint256_t *a_out) { return s_op256(s_add_limbs, a, b, a_out); }
int MULT_128_128(uint128_t a, uint128_t b, uint128_t *a_out) { return s_op128(s_mul_limbs, a, b, a_out); }
int MULT_256_256(uint256_t a, uint256_t b, uint256_t *a_out) { return s_op256(s_mul_limbs, a, b, a_out); }

/* A shift outside 0..255 gives zero. For a_n 70, words is 1 and bits is 6, so r[i] = x[i-1] << 6 |
   x[i-2] >> 58, and r[0] stays zero. */
void LEFT_SHIFT_256(uint256_t a, uint256_t *a_out, int a_n)
{
    uint64_t x[4], r[4] = {0};
    if (a_n < 0 || a_n >= 256) {
        *a_out = uint256_0;
        return;
    }
    s_to_limbs(a, x);
    int words = a_n / 64, bits = a_n % 64;
    for (int i = 3; i >= words; i--) {
        r[i] = x[i - words] << bits;
        /* When bits is 0, the OR is skipped, because shifting a 64-bit value by 64 is undefined in
           C. */
        if (bits && i - words - 1 >= 0)
            r[i] |= x[i - words - 1] >> (64 - bits);
    }
    *a_out = s_from_limbs(r);
}

int DIV_256(uint256_t a, uint256_t b, uint256_t *a_quot, uint256_t *a_rem)
{
    /* For a zero divisor the function logs and returns -1 without writing either output. */
    if (IS_ZERO_256(b)) {
        _log_it(NULL, 0, "qel_math_ops", QEL_LOG_ERROR, "An error occurred when trying to divide by 0.");
        return -1;
    }
    /* Shift-and-subtract, one bit at a time: plain and portable; only the random
     * source's reduction uses it. */
    uint64_t n[4], d[4], q[4] = {0}, r[4] = {0};
    s_to_limbs(a, n);
    s_to_limbs(b, d);
    /* Long division over the 256 bits of a, high to low: the remainder is doubled, the next bit of
       a is brought in, and when the remainder reaches d, d is subtracted and that quotient bit is
       set. */
    for (int bit = 255; bit >= 0; bit--) {
        r[3] = (r[3] << 1) | (r[2] >> 63);
        r[2] = (r[2] << 1) | (r[1] >> 63);
        r[1] = (r[1] << 1) | (r[0] >> 63);
        r[0] = (r[0] << 1) | ((n[bit / 64] >> (bit % 64)) & 1);
        if (compare256(s_from_limbs(r), s_from_limbs(d)) >= 0) {
            /* Limb-by-limb subtraction with borrow, taken only when the comparison found r >= d. */
            uint64_t borrow = 0;
            for (int i = 0; i < 4; i++) {
                uint64_t t = r[i] - d[i] - borrow;
                borrow = (r[i] < d[i]) || (r[i] - d[i] < borrow);
                r[i] = t;
            }
            q[bit / 64] |= (uint64_t)1 << (bit % 64);
        }
    }
    /* Either output may be NULL when only the other is needed; the result is 0 on success. */
    if (a_quot)
        *a_quot = s_from_limbs(q);
    if (a_rem)
        *a_rem = s_from_limbs(r);
    return 0;
}

/* ---- texts ---- */

/* Reads decimal digits from the last to the first, adding d x 10^k from the constant
 * tables (zeros skipped): 0, -1 for a non-digit, -2 when the value does not fit n limbs
 * (2 or 4). The caller keeps len within the table (39 or 78 digits). */
static int s_scan_digits(const char *a_digits, size_t a_len, uint64_t *a_out, int a_n)
{
    /* The k-th digit from the right is multiplied by 10^k; for "305", 5·1 and 3·100 are added and
       the 0 is skipped, giving 305. An empty text gives 0. After an error, a_out holds a partial
       sum, so callers must check the result. */
    memset(a_out, 0, (size_t)a_n * sizeof(uint64_t));
    for (size_t k = 0; k < a_len; k++) {
        char c = a_digits[a_len - 1 - k];
        if (c < '0' || c > '9')
            return -1;
        /* Zeros are skipped before the table is read, so only non-zero digits index the power
           table. */
        if (c == '0')
            continue;
        uint64_t pow[4], digit[4] = {(uint64_t)(c - '0'), 0, 0, 0}, term[4];
        if (a_n == 4) {
            s_to_limbs(c_pow10_double[k], pow);
        } else {
            pow[0] = c_pow10[k].lo;
            pow[1] = c_pow10[k].hi;
        }
        /* The product of a digit below 10 and a table power, or the running sum, may exceed n
           limbs; either case stops with -2. */
        if (s_mul_limbs(pow, digit, term, a_n) || s_add_limbs(a_out, term, a_out, a_n))
            return -2;
    }
    return 0;
}

/* Writes the decimal digits of n limbs into buf (room for 79 bytes), returns the length. */
static size_t s_limbs_to_digits(uint64_t *l, int n, char *buf)
{
    /* The limbs are divided down to zero in place, so the caller's array is destroyed. Digits come
       out least significant first and are reversed into buf. The do-while writes "0" for a zero
       value, and tmp's 80 bytes exceed the 78 digits of the largest 256-bit value. */
    char tmp[80];
    size_t len = 0;
    do {
        tmp[len++] = (char)('0' + s_divmod_small(l, n, 10));
    } while (!s_limbs_zero(l, n) && len < sizeof(tmp));
    for (size_t i = 0; i < len; i++)
        buf[i] = tmp[len - 1 - i];
    buf[len] = '\0';
    return len;
}

/* Fixed-point text of an integer text: a point before the last 18 digits, or "0." and
 * leading zeros. out needs digits_len + 3 bytes and at least 21. */
static void s_digits_to_fixed(const char *digits, size_t len, char *out)
{
    /* The copies include the terminator. If QEL_DECIMAL_SCALE is 18, the 19 digits
       "1500000000000000000" become "1.500000000000000000", and "5" becomes "0.000000000000000005". */
    if (len > QEL_DECIMAL_SCALE) {
        size_t whole = len - QEL_DECIMAL_SCALE;
        memcpy(out, digits, whole);
        out[whole] = '.';
        memcpy(out + whole + 1, digits + whole, QEL_DECIMAL_SCALE + 1);
    } else {
        size_t zeros = QEL_DECIMAL_SCALE - len;
        out[0] = '0';
        out[1] = '.';
        memset(out + 2, '0', zeros);
        memcpy(out + 2 + zeros, digits, len + 1);
    }
}

static bool s_only_digits_and_point(const char *a_text)
{
    bool point = false;
    /* Only the first point is accepted, so "1.2.3" is rejected; an empty text passes. */
    for (const char *p = a_text; *p; p++) {
        if (*p == '.' && !point)
            point = true;
        else if (*p < '0' || *p > '9')
            return false;
    }
    return true;
}

uint256_t qel_uint256_scan_uninteger(const char *a_text)
{
    if (!a_text) {
        log_it(QEL_LOG_ERROR, "NULL as an argument");
        return uint256_0;
    }
    char digits[80];
    /* Without 'e' or 'E' the text must be plain digits; with one it must be a mantissa with a
       point, and the exponent moves the point right. */
    const char *mark = strchr(a_text, 'e');
    if (!mark)
        mark = strchr(a_text, 'E');
    if (!mark) {
        /* Limits the plain form to 78 characters, which with the terminator fills at most 79 of
           the 80 bytes in digits. */
        if (strnlen(a_text, 79) >= 79) {
            log_it(QEL_LOG_ERROR, "Too many digits in `%s` (%d > %d)", a_text, 79, 78);
            return uint256_0;
        }
        strcpy(digits, a_text);
    } else {
        if (strnlen(a_text, 84) >= 84) {
            log_it(QEL_LOG_ERROR, "Too many digits in `%s` (%d > %d)", a_text, 84, 83);
            return uint256_0;
        }
        const char *exp_text = mark + 1;
        if (*exp_text == '+')
            exp_text++;
        /* Kept as long: narrowing it let huge exponents wrap into small valid ones. */
        long exp = strtol(exp_text, NULL, 10);
        /* strtol also returns 0 for an unreadable exponent, so "1.5e0" and "1.5ex" are both
           rejected here. */
        if (exp == 0) {
            log_it(QEL_LOG_ERROR, "Invalid exponent %s", mark);
            return uint256_0;
        }
        const char *dot = memchr(a_text, '.', (size_t)(mark - a_text));
        if (!dot) {
            log_it(QEL_LOG_ERROR, "Invalid number format with exponent %ld", exp);
            return uint256_0;
        }
        /* n counts the digits before the point and f those between the point and the exponent; for
           "1.25e3", n is 1, f is 2 and exp is 3. */
        long n = (long)(dot - a_text), f = (long)(mark - dot - 1);
        if (n > 77 || n + f > 81) {
            log_it(QEL_LOG_ERROR, "Too many digits in '%s'", a_text);
            return uint256_0;
        }
        /* The exponent must consume every fractional digit, because no fraction can remain in an
           integer; a negative exponent always fails here, since f is at least 0. */
        if (f > exp) {
            log_it(QEL_LOG_ERROR, "Invalid number format with exponent %ld and number count after dot %ld", exp, f);
            return uint256_0;
        }
        if (exp > 78 || n + exp > 78) {
            log_it(QEL_LOG_ERROR, "Too long number for 256 bit: `%s` (%d > %d)", a_text, (int)strlen(a_text), 78);
            return uint256_0;
        }
        /* The digits on both sides of the point are joined and exp - f zeros are appended;
           "1.25e3" becomes "1" + "25" + "0" = "1250". n + exp is at most 78, which keeps the
           terminator inside digits. */
        memcpy(digits, a_text, (size_t)n);
        memcpy(digits + n, dot + 1, (size_t)f);
        memset(digits + n + f, '0', (size_t)(exp - f));
        digits[n + exp] = '\0';
    }

    uint64_t l[4];
    /* Characters other than digits, such as a sign, give -1; values above 256 bits give -2; both
       return zero after the log. */
    int rc = s_scan_digits(digits, strlen(digits), l, 4);
    if (rc == -1)
        log_it(QEL_LOG_WARNING, "Incorrect input number");
    else if (rc == -2)
        log_it(QEL_LOG_ERROR, "Too big number '%s', max number is '%s'", a_text, c_max256_text);
    return rc ? uint256_0 : s_from_limbs(l);
}

uint256_t qel_uint256_scan_decimal(const char *a_text)
{
    if (!a_text) {
        log_it(QEL_LOG_ERROR, "NULL as an argument");
        return uint256_0;
    }
    /* Texts of 80 or more characters are rejected, which keeps whole + QEL_DECIMAL_SCALE well
       within buf. */
    if (strnlen(a_text, 80) >= 80) {
        log_it(QEL_LOG_WARNING, "Incorrect balance format of '%s' - too long (%d > %d)", a_text, 80, 79);
        return uint256_0;
    }
    const char *dot = strchr(a_text, '.');
    if (!dot) {
        log_it(QEL_LOG_WARNING, "Incorrect balance format of '%s' - no precision mark", a_text);
        return uint256_0;
    }
    /* At most QEL_DECIMAL_SCALE fractional digits are allowed, because the value is stored as an
       integer count of 10^-scale units. */
    size_t frac = strlen(dot + 1);
    if (frac > QEL_DECIMAL_SCALE) {
        log_it(QEL_LOG_WARNING, "Incorrect balance format of '%s' - too much precision", a_text);
        return uint256_0;
    }
    /* Only digits and the one point: anything else used to reach the exponent reader. */
    if (!s_only_digits_and_point(a_text)) {
        log_it(QEL_LOG_WARNING, "Incorrect input number");
        return uint256_0;
    }
    /* The point is removed and the fraction is padded to the full scale: with scale 18, "2.5"
       becomes "25" followed by 17 zeros, that is 2.5·10^18; "2." and ".5" are accepted too.
       Because only digits remain, the non-exponent path of qel_uint256_scan_uninteger reads buf. */
    char buf[100];
    size_t whole = (size_t)(dot - a_text);
    memcpy(buf, a_text, whole);
    memcpy(buf + whole, dot + 1, frac);
    memset(buf + whole + frac, '0', QEL_DECIMAL_SCALE - frac);
    buf[whole + QEL_DECIMAL_SCALE] = '\0';
    return qel_uint256_scan_uninteger(buf);
}

/* Both buffers are per thread and are reused on the next call, so the caller must copy the text
   before calling again on this thread and must not free it. */
char *qel_uint256_to_char(uint256_t a_value, char **a_frac)
{
    static _Thread_local char s_buf[80];
    static _Thread_local char s_buf_frac[80];
    uint64_t l[4];
    s_to_limbs(a_value, l);
    size_t len = s_limbs_to_digits(l, 4, s_buf);
    if (a_frac) {
        /* Trailing zeros are trimmed but one fractional digit always remains: with scale 18,
           2.5·10^18 prints as "2.5" and zero prints as "0.0". */
        s_digits_to_fixed(s_buf, len, s_buf_frac);
        size_t flen = strlen(s_buf_frac);
        const char *dot = strchr(s_buf_frac, '.');
        while (flen > (size_t)(dot - s_buf_frac) + 2 && s_buf_frac[flen - 1] == '0')
            s_buf_frac[--flen] = '\0';
        *a_frac = s_buf_frac;
    }
    return s_buf;
}

char *qel_uint256_uninteger_to_char(uint256_t a_value)
{
    /* A heap copy of the thread-local text, which the caller frees. */
    char *r = strdup(qel_uint256_to_char(a_value, NULL));
    if (!r)
        log_it_alloc_error();
    return r;
}

char *qel_uint256_decimal_to_char(uint256_t a_value)
{
    char *frac = NULL;
    qel_uint256_to_char(a_value, &frac);
    /* A heap copy of the trimmed fixed-point text, such as "2.5", which the caller frees. */
    char *r = strdup(frac);
    if (!r)
        log_it_alloc_error();
    return r;
}

char *qel_uint256_char_to_round_char(const char *a_text, uint8_t a_pos, bool a_flag)
{
    (void)a_flag;
    static _Thread_local char s_buf_round[81];
    /* The result buffer holds 80 characters; a longer text used to overrun it. */
    if (!a_text || strnlen(a_text, 81) > 80) {
        log_it_sanity_error();
        return NULL;
    }
    const char *dot = strchr(a_text, '.');
    size_t len = strlen(a_text);
    /* Unchanged copies are returned when a_pos is not below QEL_DECIMAL_SCALE, when there is no
       point, or when there are fewer than a_pos fractional digits. When there are exactly a_pos,
       the decider is the terminator, so the text is simply kept. */
    if (a_pos >= QEL_DECIMAL_SCALE || !dot || strlen(dot + 1) < a_pos) {
        memcpy(s_buf_round, a_text, len + 1);
        return s_buf_round;
    }
    /* kept covers the integer part, the point and a_pos fractional digits; at a_pos 0 the point is
       dropped too. The digit after kept decides the rounding. */
    size_t kept = a_pos ? (size_t)(dot - a_text) + 1 + a_pos : (size_t)(dot - a_text);
    char decider = dot[1 + a_pos];
    char work[82];
    /* The text is copied one byte into work, leaving work[0] free for a '1' when a carry runs past
       the leading digit. */
    memcpy(work + 1, a_text, kept);
    work[1 + kept] = '\0';
    char *start = work + 1;
    /* Digits 5 to 9 round up, and the carry runs leftward over the point: "9.96" at a_pos 1 keeps
       "9.9", the 6 turns it into "0.0" with a carry, and the prepended 1 gives "10.0". At a_pos 0,
       "2.5" gives "3". Otherwise digits are cut: "1.234" at a_pos 2 gives "1.23". */
    if (decider > '4') {
        bool carry = true;
        for (size_t i = kept; i > 0 && carry; i--) {
            char *c = &start[i - 1];
            if (*c == '.')
                continue;
            if (*c == '9') {
                *c = '0';
            } else {
                (*c)++;
                carry = false;
            }
        }
        if (carry) {
            start--;
            *start = '1';
        }
    }
    /* The result lives in a thread-local buffer that the next call on this thread overwrites. */
    memcpy(s_buf_round, start, strlen(start) + 1);
    return s_buf_round;
}

char *qel_uint256_decimal_to_round_char(uint256_t a_value, uint8_t a_pos, bool a_flag)
{
    char *text = qel_uint256_decimal_to_char(a_value);
    if (!text)
        return NULL;
    /* r points to the rounding function's thread-local buffer, not to text, so it stays valid
       after text is freed, and the caller must not free it. */
    char *r = qel_uint256_char_to_round_char(text, a_pos, a_flag);
    free(text);
    return r;
}

/* If newlocale fails this stays (locale_t)0, and parsing falls back to strtod in the process
   locale. */
static locale_t s_c_locale;
static void s_c_locale_init(void) { s_c_locale = newlocale(LC_ALL_MASK, "C", (locale_t)0); }

/* Amount texts always use '.', so they are read in the C locale whatever the process set. */
double qel_strtod_c(const char *a_text)
{
    static pthread_once_t once = PTHREAD_ONCE_INIT;
    /* pthread_once creates the locale exactly once even when several threads call this first; it
       is kept for the life of the process. */
    pthread_once(&once, s_c_locale_init);
    if (s_c_locale)
        return strtod_l(a_text, NULL, s_c_locale);
    return strtod(a_text, NULL);
}

double qel_uint256_decimal_to_double(uint256_t a_value)
{
    char *frac = NULL;
    qel_uint256_to_char(a_value, &frac);
    /* The value goes through its fixed-point text, so the result carries only double precision. */
    return qel_strtod_c(frac);
}

uint256_t qel_uint256_decimal_from_uint64(uint64_t a_n)
{
    uint256_t r;
    /* The overflow flag is not checked; multiplying by 10^QEL_DECIMAL_SCALE turns 3 into the
       amount that prints as "3.0". */
    MULT_256_256(GET_256_FROM_64(a_n), c_pow10_double[QEL_DECIMAL_SCALE], &r);
    return r;
}

uint64_t qel_uint256_to_uint64(uint256_t a_value)
{
    /* Too large a value is logged but still truncated to its low 64 bits rather than rejected; the
       two narrowing functions below do the same. */
    if (!IS_ZERO_128(a_value.hi) || a_value.lo.hi)
        log_it(QEL_LOG_ERROR, "Can't convert balance to uint64_t. It's too big.");
    return a_value.lo.lo;
}

uint128_t qel_uint256_to_uint128(uint256_t a_value)
{
    if (!IS_ZERO_128(a_value.hi))
        log_it(QEL_LOG_ERROR, "Can't convert to uint128_t. It's too big.");
    return a_value.lo;
}

uint64_t qel_uint128_to_uint64(uint128_t a_value)
{
    if (a_value.hi)
        log_it(QEL_LOG_ERROR, "Can't convert balance to uint64_t. It's too big.");
    return a_value.lo;
}

char *qel_uint128_uninteger_to_char(uint128_t a_value)
{
    /* 41 zeroed bytes hold the at most 39 decimal digits of a 128-bit value plus the terminator;
       the caller frees the text. */
    char *r = calloc(41, 1);
    if (!r) {
        log_it_alloc_error();
        return NULL;
    }
    uint64_t l[2] = {a_value.lo, a_value.hi};
    s_limbs_to_digits(l, 2, r);
    return r;
}

char *qel_uint128_decimal_to_char(uint128_t a_value)
{
    char *digits = qel_uint128_uninteger_to_char(a_value);
    if (!digits)
        return NULL;
    size_t len = strlen(digits);
    /* len + 22 bytes cover both shapes of s_digits_to_fixed with scale 18: len + 2 when the text
       is longer than the scale, 21 otherwise. Unlike the 256-bit form, trailing zeros are kept. */
    char *r = calloc(len + 22, 1);
    if (!r) {
        log_it_alloc_error();
        free(digits);
        return NULL;
    }
    s_digits_to_fixed(digits, len, r);
    free(digits);
    return r;
}

uint128_t qel_uint128_scan_uninteger(const char *a_text)
{
    if (!a_text) {
        log_it(QEL_LOG_ERROR, "NULL as an argument");
        return uint128_0;
    }
    size_t len = strnlen(a_text, 40);
    /* An empty text or one over 39 characters returns zero without a log. */
    if (len == 0 || len > 39)
        return uint128_0;
    uint64_t l[2];
    int rc = s_scan_digits(a_text, len, l, 2);
    if (rc == -1)
        log_it(QEL_LOG_WARNING, "Incorrect input number");
    else if (rc == -2)
        log_it(QEL_LOG_WARNING, "Input number is too big");
    uint128_t r = {l[0], l[1]};
    return rc ? uint128_0 : r;
}

uint128_t qel_uint128_scan_decimal(const char *a_text)
{
    if (!a_text) {
        log_it(QEL_LOG_ERROR, "NULL as an argument");
        return uint128_0;
    }
    size_t len = strnlen(a_text, 41);
    if (len > 40) {
        log_it(QEL_LOG_WARNING, "Incorrect balance format - too long");
        return uint128_0;
    }
    char buf[64];
    const char *dot = strchr(a_text, '.');
    if (!dot) {
        /* Without a point the whole text is an integer amount: at most 21 characters plus
           QEL_DECIMAL_SCALE zeros stays within 39 characters with scale 18. Characters other than
           digits are still rejected later by s_scan_digits. */
        if (len >= 22) {
            log_it(QEL_LOG_WARNING, "Incorrect balance format - too long with point");
            return uint128_0;
        }
        memcpy(buf, a_text, len);
        memset(buf + len, '0', QEL_DECIMAL_SCALE);
        buf[len + QEL_DECIMAL_SCALE] = '\0';
    } else {
        size_t frac = strlen(dot + 1);
        if (frac > QEL_DECIMAL_SCALE) {
            log_it(QEL_LOG_WARNING, "Incorrect balance format - too much precision");
            return uint128_0;
        }
        if (!s_only_digits_and_point(a_text)) {
            log_it(QEL_LOG_WARNING, "Incorrect input number");
            return uint128_0;
        }
        size_t whole = (size_t)(dot - a_text);
        /* The scaled integer must stay within the 39 characters that qel_uint128_scan_uninteger
           accepts. */
        if (whole + QEL_DECIMAL_SCALE > 39) {
            log_it(QEL_LOG_WARNING, "Incorrect balance format - too long with point");
            return uint128_0;
        }
        memcpy(buf, a_text, whole);
        memcpy(buf + whole, dot + 1, frac);
        memset(buf + whole + frac, '0', QEL_DECIMAL_SCALE - frac);
        buf[whole + QEL_DECIMAL_SCALE] = '\0';
    }
    return qel_uint128_scan_uninteger(buf);
}

int qel_id_uint64_parse(const char *a_text, uint64_t *a_out)
{
    unsigned long long v = 0;
    /* A "0x" prefix is read as hex with at most 16 digits, and anything else as unsigned decimal.
       On failure *a_out is left unchanged and -1 is returned. */
    if (a_text && a_out &&
        (sscanf(a_text, "0x%16llX", &v) == 1 || sscanf(a_text, "0x%16llx", &v) == 1 ||
         sscanf(a_text, "%llu", &v) == 1)) {
        *a_out = (uint64_t)v;
        return 0;
    }
    log_it(QEL_LOG_ERROR, "Can't recognize '%s' string as 64-bit id, hex or dec", a_text ? a_text : "(null)");
    return -1;
}
