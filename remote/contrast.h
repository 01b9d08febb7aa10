#pragma once
// Text colours that stay readable: the contrast ratio of two colours as the
// web's accessibility guidelines define it, and the text colour nearest to a
// wished one that reaches a ratio on a given background.

#include <QColor>
#include <cmath>

namespace vorn::remote {

// Relative luminance of an sRGB colour (0 black, 1 white).
inline double luminance(const QColor& c) {
    auto lin = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
}

inline double contrastRatio(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Text is easy to read from this ratio on.
inline constexpr double readableRatio = 4.5;

// `wished` when it reads well on `background`; otherwise the colour of the
// same hue and saturation whose lightness is nearest to it and reads well.
inline QColor readableText(const QColor& wished, const QColor& background, double ratio = readableRatio) {
    if (contrastRatio(wished, background) >= ratio) return wished;
    const QColor hsl = wished.toHsl();
    const int l0 = hsl.lightness();
    for (int step = 1; step <= 255; ++step) {
        for (int l : {l0 - step, l0 + step}) {
            if (l < 0 || l > 255) continue;
            const QColor c = QColor::fromHsl(hsl.hslHue(), hsl.hslSaturation(), l).toRgb();
            if (contrastRatio(c, background) >= ratio) return c;
        }
    }
    return luminance(background) > 0.18 ? QColor(Qt::black) : QColor(Qt::white);
}

}  // namespace vorn::remote
