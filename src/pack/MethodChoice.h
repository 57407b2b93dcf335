// The one place where the packer decides how a file (or a solid run) is compressed, and
// builds the encoder for it. Switches reach the encoders only through PackMethodOptions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "pack/FilterPlan.h"
#include "pack/StreamEncoder.h"

enum class PackMethod { Lz, Ppm, Auto };

struct PackMethodOptions {
  int level = 3;                       // -m1 .. -m5
  PackMethod method = PackMethod::Lz;  // -mc<lz|ppm|auto>
  int ppmOrder = 0;                    // -mco<n>; 0: the encoder's own choice for the level
  int ppmMemoryMb = 0;                 // -mcm<n>; 0: the encoder's own choice for the level
  FilterOptions filters;               // -mf<choice>: LZ filters, automatic by default
};

// The method for data that begins with sample (the start of a file, or of a solid run).
// Lz or Ppm, never Auto.
PackMethod choosePackMethod(const PackMethodOptions& options, const uint8_t* sample, size_t size);

// A fresh encoder for the method. Returns an LZ encoder when the method has no encoder built in.
std::unique_ptr<StreamEncoder> createStreamEncoder(const PackMethodOptions& options, PackMethod method);
