/*
 * Settles on Lz or Ppm and builds the encoder for it. A fixed option is returned at once; under
 * Auto, small samples are judged by content, larger ones packed by both encoders into a counting
 * sink.
 */
#include "pack/MethodChoice.h"

#include "pack/FilterStreamEncoder.h"
#include "pack/LzEncoder.h"
#include "pack/PpmEncoder.h"

PackMethod choosePackMethod(const PackMethodOptions& options, const uint8_t* sample, size_t size) {
  if (options.method != PackMethod::Auto) return options.method;
  // Text-like data packs smaller with PPM; everything else goes to LZ with its filters.
  return PpmEncoder::suitsData(sample, size) ? PackMethod::Ppm : PackMethod::Lz;
}

std::unique_ptr<StreamEncoder> createStreamEncoder(const PackMethodOptions& options,
                                                   PackMethod method) {
  if (method == PackMethod::Ppm)
    return createPpmEncoder(options.level, options.ppmOrder, options.ppmMemoryMb);
  // Auto lands here too and gives LZ.
  return createLzWithFilters(options.level, options.filters);
}

PackMethod MethodTrial::choose(const uint8_t* sample, size_t size) {
  return chooseSolid(sample, size, std::vector<size_t>{size});
}

PackMethod MethodTrial::chooseSolid(const uint8_t* sample, size_t size,
                                    const std::vector<size_t>& files) {
  if (options_.method != PackMethod::Auto) return options_.method;
  // Too little to tell the two apart: the look of it decides.
  if (size < 4096) return choosePackMethod(options_, sample, size);
  const size_t lz = packedSize(lz_, PackMethod::Lz, sample, files);
  const size_t ppm = packedSize(ppm_, PackMethod::Ppm, sample, files);
  // A tie goes to LZ, as do two failed trials, since each then reports SIZE_MAX.
  return ppm < lz ? PackMethod::Ppm : PackMethod::Lz;
}

// Reads as many bytes as files add up to and never sees size, so the two must agree.
size_t MethodTrial::packedSize(std::unique_ptr<StreamEncoder>& encoder, PackMethod method,
                               const uint8_t* sample, const std::vector<size_t>& files) {
  if (!encoder) encoder = createStreamEncoder(options_, method);
  CountingSink sink;
  for (size_t i = 0; i < files.size(); ++i) {
    // With sizes 3000 and 2000, the second file is solid and begins at sample + 3000.
    if (!encoder->beginFile(sink, i > 0) || !encoder->encode(sample, files[i]) ||
        !encoder->finishFile())
      return SIZE_MAX;
    sample += files[i];
  }
  return sink.size;
}
