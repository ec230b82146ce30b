// Every rounding the smoothing does, and every one its error bound counts,
// is to nearest: the exact path's double sums and the maths library's
// results, the certified pass's single-precision arithmetic and the bound's
// own constants. A host program may have set another rounding mode on its
// thread (under rounding down the certified pass's largest error rose to 0.4
// of its bound, and the exact path's bytes would be another picture's). While
// a RoundToNearest lives its thread rounds to nearest; the mode comes back as
// it was afterwards. It costs a read of the mode when it is already nearest.
#ifndef POSTERINK_FILTERS_BILATERAL_ROUND_TO_NEAREST_H
#define POSTERINK_FILTERS_BILATERAL_ROUND_TO_NEAREST_H

#if defined(__x86_64__) || (defined(__i386__) && defined(__SSE2_MATH__))
#include <xmmintrin.h>
#else
#include <cfenv>
#endif

namespace posterink {

#if defined(__x86_64__) || (defined(__i386__) && defined(__SSE2_MATH__))
// Floating-point arithmetic is SSE's: the rounding control of MXCSR, bits 13
// and 14, 00 for nearest. (The x87 unit, which MinGW's exp uses, is set by
// ExpPrecision.)
class RoundToNearest {
public:
    static constexpr unsigned int kRoundingControl = 0x6000u;
    RoundToNearest() : saved_(_mm_getcsr()) {
        if ((saved_ & kRoundingControl) != 0) _mm_setcsr(saved_ & ~kRoundingControl);
    }
    ~RoundToNearest() {
        if ((saved_ & kRoundingControl) != 0) _mm_setcsr(saved_);
    }
    RoundToNearest(const RoundToNearest&) = delete;
    RoundToNearest& operator=(const RoundToNearest&) = delete;

private:
    unsigned int saved_;
};
#else
class RoundToNearest {
public:
    RoundToNearest() : saved_(std::fegetround()) {
        if (saved_ != FE_TONEAREST) std::fesetround(FE_TONEAREST);
    }
    ~RoundToNearest() {
        if (saved_ != FE_TONEAREST && saved_ >= 0) std::fesetround(saved_);
    }
    RoundToNearest(const RoundToNearest&) = delete;
    RoundToNearest& operator=(const RoundToNearest&) = delete;

private:
    int saved_;
};
#endif

}  // namespace posterink

#endif
