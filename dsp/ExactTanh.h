#pragma once

#include "StereoFrame.h"

namespace tumbrix
{

/** The hyperbolic tangent of the C library this project is built against (Debian's glibc 2.36,
    tanhf and the expm1f it calls), copied so that the saturating blocks give the same bits on every
    x86-64 machine and no longer depend on the C library's version: for every float x, zeros,
    denormals and infinities included, the result has the bits of std::tanh (x) there, and it is a
    NaN where that is.
    Floating-point exception flags and errno are not reproduced.
*/
float exactTanh (float x) noexcept;

/** exactTanh of lanes 0 and 1 (left and right), each with the bits exactTanh gives it whatever the
    other lane holds; lanes 2 and 3 of the result are unspecified. Branch-free while both lanes lie in
    2^-26 <= |x| < 22; when either is outside (zeros, tiny values, saturation, NaNs), both go through
    exactTanh, which is quick there.
*/
Frame exactTanhPair (Frame x) noexcept;

/** exactTanh of all four lanes, in the same way: two stereo frames at once for about the cost of one
    exactTanhPair, where a block's frames do not depend on each other.
*/
__m128 exactTanhQuad (__m128 x) noexcept;

/** exactTanh in place of numFrames stereo frames stored left, right, left, right ...: eight frames
    at a time where there are enough, their chains interleaved further still.
*/
void exactTanhOfFrames (float* frames, int numFrames) noexcept;

} // namespace tumbrix
