// MinGW's exp, log2 and exp2 compute on the x87 unit, whose precision is set
// by whoever started the thread: 64 bits by MinGW's own start-up code, 53 by
// other Windows programs. At 53 bits MinGW's exp differs from its own 64-bit
// result in about one weight in six of the colour table, so a host's setting
// would change the picture. While an ExpPrecision lives on a Windows thread
// the x87 unit runs at 64 bits and rounds to nearest; it is put back as it
// was afterwards. On every system the rest of the arithmetic rounds to
// nearest meanwhile (RoundToNearest).
#ifndef POSTERINK_FILTERS_BILATERAL_EXP_PRECISION_H
#define POSTERINK_FILTERS_BILATERAL_EXP_PRECISION_H

#include "filters/bilateral/round_to_nearest.h"

namespace posterink {

#if defined(_WIN32) && (defined(__x86_64__) || defined(__i386__))
class ExpPrecision {
public:
    ExpPrecision() {
        __asm__ volatile("fnstcw %0" : "=m"(saved_));
        // Precision control, bits 8 and 9: 11 for the 64-bit significand;
        // rounding control, bits 10 and 11: 00 for nearest.
        const unsigned short full = static_cast<unsigned short>((saved_ | 0x0300) & ~0x0C00);
        __asm__ volatile("fldcw %0" : : "m"(full));
    }
    ~ExpPrecision() { __asm__ volatile("fldcw %0" : : "m"(saved_)); }
    ExpPrecision(const ExpPrecision&) = delete;
    ExpPrecision& operator=(const ExpPrecision&) = delete;

private:
    RoundToNearest nearest_;
    unsigned short saved_ = 0;
};
#else
class ExpPrecision {
private:
    RoundToNearest nearest_;
};
#endif

}  // namespace posterink

#endif
