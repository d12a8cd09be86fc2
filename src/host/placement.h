#pragma once

namespace billing {

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

inline constexpr int kBaseWindowWidth = 1240;
inline constexpr int kBaseWindowHeight = 850;
inline constexpr int kMinWindowWidth = 440;
inline constexpr int kMinWindowHeight = 480;

// value * dpi / 96, rounded half away from zero like the desktop's MulDiv.
int scaleForDpi(int value, int dpi);

// The first window: the base size scaled for `dpi`, never larger than the
// work area, centred in it.
Rect initialWindowRect(const Rect& workArea, int dpi);

}  // namespace billing
