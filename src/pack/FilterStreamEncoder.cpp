#include "pack/FilterStreamEncoder.h"

#include <algorithm>
#include <cstring>

namespace {

size_t trialSize(const std::vector<FilterBlock>& plan, const uint8_t* data, size_t size) {
  FilterRecordWriter records;
  std::vector<uint8_t> filtered;
  std::vector<FilterRecordAt> at;
  applyFilters(plan, data, size, records, filtered, at);
  CountingSink sink;
  LzEncoder lz(1);
  lz.beginFile(sink, false);
  for (const FilterRecordAt& r : at) lz.addFilterRecord(r.position, r.bytes.data(), r.bytes.size());
  lz.encode(filtered.data(), filtered.size());
  lz.finishFile();
  return sink.size;
}

// Case restore helps only where the coder finds more matches with capitals folded than it
// loses to the escape bytes, and audio and image prediction only where the samples are not
// already repetitive enough for plain matches. Which way that goes depends on the data, so a
// sample decides: the filter stays only if it makes the sample at least 1% smaller. Code in
// an executable image gains practically always and skips the trial; code found only by its
// statistics takes it.
void keepAutomaticPlanIfItPays(std::vector<FilterBlock>& plan, const uint8_t* data, size_t size) {
  if (plan.empty()) return;
  bool image = size >= 4 && ((data[0] == 'M' && data[1] == 'Z') || std::memcmp(data,
                                                                               "\x7F"
                                                                               "ELF",
                                                                               4) == 0);
  if (image && (plan[0].type == StandardX86Call || plan[0].type == StandardX86CallJump)) return;
  // The sample begins with the first filtered block.
  const size_t from = plan[0].start;
  const size_t sample = size - from < 0x40000 ? size - from : 0x40000;
  std::vector<FilterBlock> samplePlan;
  for (FilterBlock b : plan) {
    if (size_t(b.start) + b.length > from + sample) break;
    b.start -= uint32_t(from);
    samplePlan.push_back(b);
  }
  if (samplePlan.empty()) return;  // one block larger than the sample: keep the plan
  size_t with = trialSize(samplePlan, data + from, sample);
  size_t without = trialSize({}, data + from, sample);
  if (with * 100 > without * 99) plan.clear();
}

}  // namespace

FilterStreamEncoder::FilterStreamEncoder(std::unique_ptr<LzEncoder> lz,
                                         const FilterOptions& options, size_t segmentSize)
    : lz_(std::move(lz)),
      options_(options),
      segmentSize_(segmentSize ? segmentSize : kSegmentSize) {}

bool FilterStreamEncoder::beginFile(PackedSink& sink, bool solid) {
  // A file that does not continue a solid run makes the decoder drop every program.
  if (!solid) records_.reset();
  segment_.clear();
  segmentStart_ = 0;
  codedSoFar_ = 0;
  lastCount_ = 0;
  return lz_->beginFile(sink, solid);
}

bool FilterStreamEncoder::encode(const uint8_t* data, size_t size) {
  while (size > 0) {
    size_t n = std::min(size, segmentSize_ - segment_.size());
    segment_.insert(segment_.end(), data, data + n);
    data += n;
    size -= n;
    if (segment_.size() == segmentSize_ && !encodeSegment()) return false;
  }
  return true;
}

bool FilterStreamEncoder::encodeSegment() {
  std::vector<FilterBlock> plan = planFilters(options_, segment_.data(), segment_.size());
  if (options_.choice == FilterChoice::Auto)
    keepAutomaticPlanIfItPays(plan, segment_.data(), segment_.size());
  std::vector<uint8_t> filtered;
  std::vector<FilterRecordAt> records;
  applyFilters(plan, segment_.data(), segment_.size(), records_, filtered, records, segmentStart_);
  lastCount_ += records.size();
  segmentStart_ += segment_.size();
  segment_.clear();
  // Record positions count in the data the LZ encoder is given, from the start of the file.
  for (const FilterRecordAt& r : records)
    lz_->addFilterRecord(codedSoFar_ + r.position, r.bytes.data(), r.bytes.size());
  codedSoFar_ += filtered.size();
  return filtered.empty() || lz_->encode(filtered.data(), filtered.size());
}

bool FilterStreamEncoder::finishFile() {
  if (!segment_.empty() && !encodeSegment()) return false;
  std::vector<uint8_t>().swap(segment_);
  return lz_->finishFile();
}

std::unique_ptr<StreamEncoder> createLzWithFilters(int level, const FilterOptions& options) {
  std::unique_ptr<LzEncoder> lz(new LzEncoder(level));
  if (options.choice == FilterChoice::Off) return lz;
  return std::unique_ptr<StreamEncoder>(new FilterStreamEncoder(std::move(lz), options));
}
