#pragma once

#include <QColor>

namespace zelto::theme {

// The messenger's colour vocabulary, shared by C++ (notices) and the QML theme.
inline constexpr QRgb Accent = 0xFFFFD000;
inline constexpr QRgb Page = 0xFF0D0B05;
inline constexpr QRgb Panel = 0xFF151515;
inline constexpr QRgb RaisedPanel = 0xFF202020;
inline constexpr QRgb MainText = 0xFFF7F7F7;
inline constexpr QRgb SecondaryText = 0xFFAAAAAA;
inline constexpr QRgb MutedText = 0xFF6F6F6F;
inline constexpr QRgb Error = 0xFFFF4D5A;
inline constexpr QRgb Success = 0xFF4ADE80;

// The colour with its alpha replaced by `percent` % of 255, rounded to the nearest integer.
QColor withOpacity(QRgb rgb, double percent);

} // namespace zelto::theme
