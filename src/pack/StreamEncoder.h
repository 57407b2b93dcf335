// What every compressor of the packer looks like from the outside: it turns one file's bytes
// into the packed stream the Unpacker reads, and in a solid run continues with the next file
// keeping whatever state the decoder keeps. The LZ encoder and the PPM encoder both fit here;
// the packer picks one per file, or per solid run (MethodChoice.h).
#pragma once

#include <cstddef>
#include <cstdint>

// Where the packed bytes of the current file go.
class PackedSink {
 public:
  virtual ~PackedSink() = default;
  virtual bool putPacked(const uint8_t* data, size_t size) = 0;
};

// Told how far an encoder has got while it works, every few KiB of input it has coded: the
// place where a long compression shows its progress and may be stopped.
class EncodeProgress {
 public:
  virtual ~EncodeProgress() = default;
  // done: bytes of the current file's input coded so far (of the data the encoder was given).
  virtual void coded(uint64_t done) = 0;
};

// Counts the packed bytes and drops them: for trials that only need the size.
class CountingSink : public PackedSink {
 public:
  bool putPacked(const uint8_t*, size_t n) override {
    size += n;
    return true;
  }
  size_t size = 0;
};

class StreamEncoder {
 public:
  virtual ~StreamEncoder() = default;
  // Where progress goes from now on (not owned; null for none).
  virtual void setProgress(EncodeProgress* progress) { progress_ = progress; }
  // Starts the packed stream of one file. solid: the decoder keeps its state from the previous
  // file of the same encoder (the file header then carries the solid flag).
  virtual bool beginFile(PackedSink& sink, bool solid) = 0;
  // The file's bytes, in as many pieces as convenient.
  virtual bool encode(const uint8_t* data, size_t size) = 0;
  // Ends the file's stream and hands every remaining packed byte to the sink.
  virtual bool finishFile() = 0;
  // The value of the file header's method byte (0x31 .. 0x35).
  virtual uint8_t methodByte() const = 0;

 protected:
  // Reports progress at most once per ProgressStep bytes coded (and always when final).
  static constexpr uint64_t ProgressStep = 16384;
  void reportCoded(uint64_t done) {
    if (progress_ && done >= nextReport_) {
      nextReport_ = done + ProgressStep;
      progress_->coded(done);
    }
  }
  // Called by beginFile: the next file counts from 0.
  void restartProgress() { nextReport_ = 0; }

 private:
  EncodeProgress* progress_ = nullptr;
  uint64_t nextReport_ = 0;
};
