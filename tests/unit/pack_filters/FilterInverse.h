// The decoder's standard transforms, written out from the format as independent oracles for
// the packer's forward transforms: each takes the block as the decoder finds it and returns
// what the decoder hands on.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <vector>

// m holds the channels one after another, so src runs straight through while d steps across them.
// Bytes wrap modulo 256: 01 02 03 04 with 2 channels gives 0-1=FF and FF-2=FD at places 0 and 2,
// then 0-3=FD and FD-4=F9 at 1 and 3.
inline std::vector<uint8_t> deltaInverse(const std::vector<uint8_t>& m, uint32_t channels) {
  uint32_t size = uint32_t(m.size());
  std::vector<uint8_t> out(size);
  uint32_t src = 0;
  for (uint32_t ch = 0; ch < channels; ch++) {
    uint8_t prev = 0;
    for (uint32_t d = ch; d < size; d += channels) out[d] = prev = uint8_t(prev - m[src++]);
  }
  return out;
}

inline std::vector<uint8_t> rgbInverse(const std::vector<uint8_t>& m, uint32_t r0, uint32_t posR) {
  int32_t size = int32_t(m.size()), width = int32_t(r0) - 3;
  std::vector<uint8_t> d(size);
  uint32_t k = 0;
  for (int32_t ch = 0; ch < 3; ch++) {
    uint32_t prev = 0;
    for (int32_t i = ch; i < size; i += 3) {
      int32_t u = i - width;
      uint32_t prediction = prev;
      // Below 3 there is no pixel up and to the left to read, so the first row and the next row's
      // first pixel are predicted from prev alone.
      if (u >= 3) {
        int32_t up = d[u], left = d[u - 3];
        int32_t p = int32_t(prev) + up - left;
        // The neighbour nearest to p wins, and ties go to prev, then up. With prev 10, up 20 and
        // left 15, p is 15 and left is chosen.
        int32_t pa = std::abs(p - int32_t(prev)), pb = std::abs(p - up), pc = std::abs(p - left);
        prediction = (pa <= pb && pa <= pc) ? prev : (pb <= pc ? uint32_t(up) : uint32_t(left));
      }
      prev = (prediction - m[k++]) & 0xFF;
      d[i] = uint8_t(prev);
    }
  }
  // Green is added back once all three planes stand, because the predictions above work on the
  // differences.
  for (int32_t i = int32_t(posR); i < size - 2; i += 3) {
    uint8_t g = d[i + 1];
    d[i] = uint8_t(d[i] + g);
    d[i + 2] = uint8_t(d[i + 2] + g);
  }
  return d;
}

inline std::vector<uint8_t> audioInverse(const std::vector<uint8_t>& m, uint32_t channels) {
  uint32_t size = uint32_t(m.size());
  std::vector<uint8_t> d(size);
  uint32_t k = 0;
  for (uint32_t ch = 0; ch < channels; ch++) {
    uint32_t prevByte = 0, dif[7] = {};
    int32_t prevDelta = 0, d1 = 0, d2 = 0, d3 = 0, k1 = 0, k2 = 0, k3 = 0;
    uint32_t n = 0;
    for (uint32_t i = ch; i < size; i += channels, n++) {
      d3 = d2;
      d2 = prevDelta - d1;
      d1 = prevDelta;
      // The weights count in eighths: prevByte 100, k1 8 and d1 5 give (800 + 40) >> 3 = 105.
      uint32_t predicted =
          ((8 * prevByte + uint32_t(k1 * d1) + uint32_t(k2 * d2) + uint32_t(k3 * d3)) >> 3) & 0xFF;
      uint32_t cur = m[k++];
      predicted -= cur;
      d[i] = uint8_t(predicted);
      prevDelta = int8_t(uint8_t(predicted - prevByte));
      prevByte = predicted;
      int32_t e = int32_t(int8_t(uint8_t(cur))) * 8;
      dif[0] += uint32_t(std::abs(e));
      dif[1] += uint32_t(std::abs(e - d1));
      dif[2] += uint32_t(std::abs(e + d1));
      dif[3] += uint32_t(std::abs(e - d2));
      dif[4] += uint32_t(std::abs(e + d2));
      dif[5] += uint32_t(std::abs(e - d3));
      dif[6] += uint32_t(std::abs(e + d3));
      // This also runs at n = 0, where all seven sums are equal, so best stays 0 and no weight
      // moves.
      if ((n & 31) == 0) {
        uint32_t best = 0;
        for (uint32_t j = 1; j < 7; j++)
          if (dif[j] < dif[best]) best = j;
        for (uint32_t& v : dif) v = 0;
        if (best == 1 && k1 >= -16) k1--;
        if (best == 2 && k1 < 16) k1++;
        if (best == 3 && k2 >= -16) k2--;
        if (best == 4 && k2 < 16) k2++;
        if (best == 5 && k3 >= -16) k3--;
        if (best == 6 && k3 < 16) k3++;
      }
    }
  }
  return d;
}

inline std::vector<uint8_t> caseInverse(const std::vector<uint8_t>& m) {
  std::vector<uint8_t> out;
  for (size_t src = 0; src < m.size();) {
    uint8_t b = m[src++];
    if (b == 2) {
      // A 2 at the very end reads a 0 after it and yields E0; src then passes the size and the
      // loop ends.
      b = src < m.size() ? m[src] : 0;
      src++;
      if (b != 2) b = uint8_t(b - 32);
    }
    out.push_back(b);
  }
  return out;
}
