// The audio filter's predictor for one channel: the next byte is predicted from the last byte
// and the last three deltas with three weights, and every 32 bytes the weight whose change
// would have erred least moves by one step. The decoder's filter and the packer's forward
// transform both run these steps, so that both sides see the same predictions.
#pragma once

#include <cstdint>
#include <cstdlib>

struct AudioPredictor {
  // The prediction of the next byte, 0..255.
  uint32_t predict() {
    d3 = d2;
    d2 = prevDelta - d1;
    d1 = prevDelta;
    uint32_t p = 8 * prevByte + uint32_t(k1 * d1) + uint32_t(k2 * d2) + uint32_t(k3 * d3);
    return (p >> 3) & 0xFF;
  }

  // Takes the coded byte (prediction minus the restored byte) for the prediction just made;
  // returns the restored byte (its low 8 bits).
  uint32_t learn(uint32_t predicted, uint32_t coded) {
    uint32_t value = predicted - coded;
    prevDelta = int8_t(uint8_t(value - prevByte));
    prevByte = value;

    int32_t e = int32_t(int8_t(uint8_t(coded))) * 8;
    dif[0] += uint32_t(std::abs(e));
    dif[1] += uint32_t(std::abs(e - d1));
    dif[2] += uint32_t(std::abs(e + d1));
    dif[3] += uint32_t(std::abs(e - d2));
    dif[4] += uint32_t(std::abs(e + d2));
    dif[5] += uint32_t(std::abs(e - d3));
    dif[6] += uint32_t(std::abs(e + d3));
    if ((count++ & 31) == 0) adapt();
    return value;
  }

 private:
  void adapt() {
    uint32_t best = 0;
    uint32_t minDif = dif[0];
    dif[0] = 0;
    for (uint32_t j = 1; j < 7; j++) {
      if (dif[j] < minDif) {
        minDif = dif[j];
        best = j;
      }
      dif[j] = 0;
    }
    switch (best) {
      case 1:
        if (k1 >= -16) k1--;
        break;
      case 2:
        if (k1 < 16) k1++;
        break;
      case 3:
        if (k2 >= -16) k2--;
        break;
      case 4:
        if (k2 < 16) k2++;
        break;
      case 5:
        if (k3 >= -16) k3--;
        break;
      case 6:
        if (k3 < 16) k3++;
        break;
      default: break;
    }
  }

  uint32_t prevByte = 0;
  int32_t prevDelta = 0;
  int32_t d1 = 0, d2 = 0, d3 = 0;
  int32_t k1 = 0, k2 = 0, k3 = 0;
  uint32_t dif[7] = {};
  uint32_t count = 0;
};
