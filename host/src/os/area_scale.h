#pragma once
// Shrinking a screen grab into the picture a page asked for.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace quillora::os {

// Area average of the source box behind each target pixel (BGRX in, RGBA out).
// `src` holds the on-screen part of the source rectangle, `stride` bytes a row,
// starting at (offX, offY) within it; the rest of the rectangle counts as black.
inline void scaleArea(const uint8_t* src, size_t stride, int offX, int offY, int onW, int onH, int sw, int sh,
                      std::vector<uint8_t>& dst, int dw, int dh) {
  std::vector<int> colStart(static_cast<size_t>(dw) + 1);
  for (int x = 0; x <= dw; ++x) colStart[x] = static_cast<int>(static_cast<long long>(x) * sw / dw);
  std::vector<uint64_t> sums(static_cast<size_t>(dw) * 3);
  for (int y = 0; y < dh; ++y) {
    const int y0 = static_cast<int>(static_cast<long long>(y) * sh / dh);
    const int y1 = std::max(y0 + 1, static_cast<int>(static_cast<long long>(y + 1) * sh / dh));
    std::fill(sums.begin(), sums.end(), 0);
    for (int yy = std::max(y0, offY); yy < std::min(y1, offY + onH); ++yy) {
      const uint8_t* row = src + static_cast<size_t>(yy - offY) * stride;
      for (int x = 0; x < dw; ++x) {
        const int x0 = std::max(colStart[x], offX);
        const int x1 = std::min(std::max(colStart[x] + 1, colStart[x + 1]), offX + onW);
        uint32_t b = 0, g = 0, r = 0;
        for (const uint8_t *p = row + static_cast<size_t>(x0 - offX) * 4,
                           *end = row + static_cast<size_t>(std::max(x0, x1) - offX) * 4;
             p < end; p += 4) {
          b += p[0];
          g += p[1];
          r += p[2];
        }
        uint64_t* acc = sums.data() + static_cast<size_t>(x) * 3;
        acc[0] += r;
        acc[1] += g;
        acc[2] += b;
      }
    }
    const int boxH = std::min(y1, sh) - y0;
    uint8_t* out = dst.data() + static_cast<size_t>(y) * dw * 4;
    for (int x = 0; x < dw; ++x, out += 4) {
      const uint64_t n = static_cast<uint64_t>(boxH) *
                         static_cast<uint64_t>(std::min(std::max(colStart[x] + 1, colStart[x + 1]), sw) - colStart[x]);
      const uint64_t* acc = sums.data() + static_cast<size_t>(x) * 3;
      if (n) {
        out[0] = static_cast<uint8_t>(acc[0] / n);
        out[1] = static_cast<uint8_t>(acc[1] / n);
        out[2] = static_cast<uint8_t>(acc[2] / n);
      }
      out[3] = 255;
    }
  }
}

}  // namespace quillora::os
