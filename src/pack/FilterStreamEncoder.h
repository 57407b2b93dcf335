// The LZ encoder with the filters in front: collects each file, plans and applies the
// forward transforms, queues the filter records and hands the transformed bytes to the LZ
// encoder. The whole file is held in memory, because the plan depends on its headers (code
// sections, audio and image data) and on statistics over all of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "pack/FilterPlan.h"
#include "pack/FilterRecord.h"
#include "pack/LzEncoder.h"
#include "pack/StreamEncoder.h"

class FilterStreamEncoder : public StreamEncoder {
 public:
  FilterStreamEncoder(std::unique_ptr<LzEncoder> lz, const FilterOptions& options);

  bool beginFile(PackedSink& sink, bool solid) override;
  bool encode(const uint8_t* data, size_t size) override;
  bool finishFile() override;
  uint8_t methodByte() const override { return lz_->methodByte(); }

  // Blocks filtered in the last file (for tests and the benchmark).
  size_t lastFilterCount() const { return lastCount_; }

 private:
  std::unique_ptr<LzEncoder> lz_;
  FilterOptions options_;
  FilterRecordWriter records_;
  std::vector<uint8_t> file_;
  size_t lastCount_ = 0;
};

// The encoder for the method LZ with the filter choice: the plain LZ encoder when filters are
// off, else the LZ encoder behind the filters.
std::unique_ptr<StreamEncoder> createLzWithFilters(int level, const FilterOptions& options);
