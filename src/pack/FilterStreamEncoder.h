// The LZ encoder with the filters in front: collects each file, plans and applies the
// forward transforms, queues the filter records and hands the transformed bytes to the LZ
// encoder. Files are taken in segments of up to kSegmentSize bytes, so that memory stays
// bounded; a typical file is one segment, whose headers (code sections, audio and image data)
// and statistics decide the plan. Later segments of a huge file are planned on their own.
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
  static constexpr size_t kSegmentSize = size_t(16) << 20;

  // segmentSize: the default, or smaller in tests that need many segments.
  FilterStreamEncoder(std::unique_ptr<LzEncoder> lz, const FilterOptions& options,
                      size_t segmentSize = kSegmentSize);

  // The LZ encoder behind reports the progress (its positions count filtered bytes, which are
  // as many as the file's, or close to it).
  void setProgress(EncodeProgress* progress) override { lz_->setProgress(progress); }
  bool beginFile(PackedSink& sink, bool solid) override;
  bool encode(const uint8_t* data, size_t size) override;
  bool finishFile() override;
  uint8_t methodByte() const override { return lz_->methodByte(); }

  // Blocks filtered in the last file (for tests and the benchmark).
  size_t lastFilterCount() const { return lastCount_; }

 private:
  bool encodeSegment();

  std::unique_ptr<LzEncoder> lz_;
  FilterOptions options_;
  FilterRecordWriter records_;
  size_t segmentSize_;
  std::vector<uint8_t> segment_;
  uint64_t segmentStart_ = 0;  // file position of segment_[0]
  uint64_t codedSoFar_ = 0;    // bytes of this file handed to the LZ encoder
  size_t lastCount_ = 0;
};

// The encoder for the method LZ with the filter choice: the plain LZ encoder when filters are
// off, else the LZ encoder behind the filters.
std::unique_ptr<StreamEncoder> createLzWithFilters(int level, const FilterOptions& options);
