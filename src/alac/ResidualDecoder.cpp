#include "alac/ResidualDecoder.h"

#include <cstdint>

#include "alac/AlacDecoder.h"
#include "alac/Kernels.h"
#include "alac/ResidualCodes.h"

int32_t DecodeResidualCodesPortable(const GolombParams& params, BitReader& reader, int32_t* out,
                                    uint32_t count, uint32_t chanBits) {
    return residual_codes::DecodeResidualCodes(params, reader, out, count, chanBits);
}

int32_t DecodeResiduals(const GolombParams& params, BitReader& reader, int32_t* out, uint32_t count,
                        int32_t chanBits, const AlacKernels& kernels) {
    if (out == nullptr) return kAlacBadData;
    // An escape moves on by 9 + chanBits bits and reads a chanBits-bit
    // field; no width outside 1..32 has a meaning (a pair at 32-bit depth
    // asks for 33), so such a channel is bad data and nothing is decoded.
    if (chanBits < 1 || chanBits > 32) return kAlacBadData;
    int32_t status = kAlacOk;
    if (count != 0) {
        status = reader.cur < reader.end
                     ? kernels.residualCodes(params, reader, out, count, uint32_t(chanBits))
                     : kAlacBadData;
    }
    return reader.cur > reader.end ? kAlacBadData : status;
}
