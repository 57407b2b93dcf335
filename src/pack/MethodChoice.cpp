#include "pack/MethodChoice.h"

#include "pack/FilterStreamEncoder.h"
#include "pack/LzEncoder.h"


PackMethod choosePackMethod(const PackMethodOptions& options, const uint8_t* sample, size_t size) {
  (void)sample;
  (void)size;
  if (options.method != PackMethod::Auto) return options.method;
  // Until the PPM encoder joins, automatic choice means LZ.
  return PackMethod::Lz;
}

std::unique_ptr<StreamEncoder> createStreamEncoder(const PackMethodOptions& options, PackMethod method) {
  // The PPM encoder plugs in here: method == PackMethod::Ppm builds it from options.level,
  // options.ppmOrder and options.ppmMemoryMb.
  (void)method;
  return createLzWithFilters(options.level, options.filters);
}
