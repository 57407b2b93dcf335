#include "pack/FilterStreamEncoder.h"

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
