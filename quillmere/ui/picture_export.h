#pragma once
// Writing a window's picture as JPEG or Windows bitmap a band of rows at a time, so that a
// large zoomed picture never exists whole in memory. Written through a temporary file.
#include <QImage>
#include <functional>
#include <string>

namespace qm {

// Draws `rows` rows of the picture from `first_row` on into `band` (RGB32, the picture's width).
using BandPainter = std::function<void(QImage& band, int first_row, int rows)>;

// Throws std::runtime_error when the file cannot be written.
void WriteJpeg(const std::string& path, int width, int height, int quality,
               const BandPainter& paint);
void WriteBitmap(const std::string& path, int width, int height, const BandPainter& paint);

}  // namespace qm
