#include "pack/FilterStreamEncoder.h"

namespace {

struct CountingSink : PackedSink {
  size_t size = 0;
  bool putPacked(const uint8_t*, size_t n) override {
    size += n;
    return true;
  }
};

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
// loses to the escape bytes; which way that goes depends on the text, so a sample decides:
// the filter stays only if it makes the sample at least 1% smaller.
void keepTextFilterIfItPays(std::vector<FilterBlock>& plan, const uint8_t* data, size_t size) {
  if (plan.empty() || plan[0].type != StandardCaseRestore) return;
  const size_t sample = size < 0x40000 ? size : 0x40000;
  std::vector<FilterBlock> samplePlan;
  for (const FilterBlock& b : plan)
    if (size_t(b.start) + b.length <= sample) samplePlan.push_back(b);
  size_t with = trialSize(samplePlan, data, sample);
  size_t without = trialSize({}, data, sample);
  if (with * 100 > without * 99) plan.clear();
}

}  // namespace

FilterStreamEncoder::FilterStreamEncoder(std::unique_ptr<LzEncoder> lz, const FilterOptions& options)
    : lz_(std::move(lz)), options_(options) {}

bool FilterStreamEncoder::beginFile(PackedSink& sink, bool solid) {
  // A file that does not continue a solid run makes the decoder drop every program.
  if (!solid) records_.reset();
  file_.clear();
  lastCount_ = 0;
  return lz_->beginFile(sink, solid);
}

bool FilterStreamEncoder::encode(const uint8_t* data, size_t size) {
  file_.insert(file_.end(), data, data + size);
  return true;
}

bool FilterStreamEncoder::finishFile() {
  std::vector<FilterBlock> plan = planFilters(options_, file_.data(), file_.size());
  if (options_.choice == FilterChoice::Auto) keepTextFilterIfItPays(plan, file_.data(), file_.size());
  std::vector<uint8_t> filtered;
  std::vector<FilterRecordAt> records;
  applyFilters(plan, file_.data(), file_.size(), records_, filtered, records);
  lastCount_ = records.size();
  std::vector<uint8_t>().swap(file_);
  for (const FilterRecordAt& r : records) lz_->addFilterRecord(r.position, r.bytes.data(), r.bytes.size());
  if (!filtered.empty() && !lz_->encode(filtered.data(), filtered.size())) return false;
  return lz_->finishFile();
}

std::unique_ptr<StreamEncoder> createLzWithFilters(int level, const FilterOptions& options) {
  std::unique_ptr<LzEncoder> lz(new LzEncoder(level));
  if (options.choice == FilterChoice::Off) return lz;
  return std::unique_ptr<StreamEncoder>(new FilterStreamEncoder(std::move(lz), options));
}
