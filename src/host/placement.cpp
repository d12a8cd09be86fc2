/*
 * Scales the base window size for a DPI, clamps it to the work area and centres it there.
 */
#include "host/placement.h"

#include <algorithm>
#include <cstdint>

namespace billing {

int scaleForDpi(int value, int dpi) {
    const std::int64_t product = std::int64_t{value} * dpi;
    // Adding 48 of matching sign before the truncating division by 96 rounds halves away from
    // zero: value 1 at 48 DPI is 0.5 and gives 1, value -1 gives -1.
    const std::int64_t half = product >= 0 ? 48 : -48;
    return static_cast<int>((product + half) / 96);
}

Rect initialWindowRect(const Rect& workArea, int dpi) {
    Rect r;
    r.width = std::min(scaleForDpi(kBaseWindowWidth, dpi), workArea.width);
    r.height = std::min(scaleForDpi(kBaseWindowHeight, dpi), workArea.height);
    r.x = workArea.x + (workArea.width - r.width) / 2;
    r.y = workArea.y + (workArea.height - r.height) / 2;
    return r;
}

}  // namespace billing
