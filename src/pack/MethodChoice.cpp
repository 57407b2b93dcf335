#include "pack/MethodChoice.h"

#include "pack/FilterStreamEncoder.h"
#include "pack/LzEncoder.h"
#include "pack/PpmEncoder.h"


PackMethod choosePackMethod(const PackMethodOptions& options, const uint8_t* sample, size_t size) {
  if (options.method != PackMethod::Auto) return options.method;
  // Text-like data packs smaller with PPM; everything else goes to LZ with its filters.
  return PpmEncoder::suitsData(sample, size) ? PackMethod::Ppm : PackMethod::Lz;
}

std::unique_ptr<StreamEncoder> createStreamEncoder(const PackMethodOptions& options, PackMethod method) {
  if (method == PackMethod::Ppm) return createPpmEncoder(options.level, options.ppmOrder, options.ppmMemoryMb);
  return createLzWithFilters(options.level, options.filters);
}
