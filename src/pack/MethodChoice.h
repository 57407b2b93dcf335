// The one place where the packer decides how a file (or a solid run) is compressed, and
// builds the encoder for it. Switches reach the encoders only through PackMethodOptions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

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

// The method for data that begins with sample (the start of a file, or of a solid run), by
// the look of the sample alone. Lz or Ppm, never Auto.
PackMethod choosePackMethod(const PackMethodOptions& options, const uint8_t* sample, size_t size);

// A fresh encoder for the method. Returns an LZ encoder when the method has no encoder built in.
std::unique_ptr<StreamEncoder> createStreamEncoder(const PackMethodOptions& options,
                                                   PackMethod method);

// The automatic choice by trial: a sample is packed both ways, with the switches given, and
// the method that packs it smaller wins. The trials run on the caller's own encoders of the two
// methods (made where missing), which a non-solid file then starts afresh: no second set of
// encoder memory.
class MethodTrial {
 public:
  MethodTrial(const PackMethodOptions& options, std::unique_ptr<StreamEncoder>& lz,
              std::unique_ptr<StreamEncoder>& ppm)
      : options_(options), lz_(lz), ppm_(ppm) {}
  // Lz or Ppm; the options' own method when it is not Auto. The sample is packed as one file.
  PackMethod choose(const uint8_t* sample, size_t size);
  // The same for a solid run: the sample is cut into the files given by their sizes (in
  // order, adding up to size), packed as a solid run of them.
  PackMethod chooseSolid(const uint8_t* sample, size_t size, const std::vector<size_t>& files);

 private:
  size_t packedSize(std::unique_ptr<StreamEncoder>& encoder, PackMethod method,
                    const uint8_t* sample, const std::vector<size_t>& files);

  PackMethodOptions options_;
  std::unique_ptr<StreamEncoder>& lz_;
  std::unique_ptr<StreamEncoder>& ppm_;
};
