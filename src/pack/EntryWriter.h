// Writes the entries of the archive one by one: folders as empty entries, files copied or
// compressed through the encoder their method asks for (one per method, or one for a solid
// run), encrypted where a password is set, and stored when compression did not pay.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "pack/ArchiveWriter.h"
#include "pack/MethodChoice.h"
#include "pack/PackInputs.h"
#include "pack/Packer.h"
#include "pack/StreamEncoder.h"

class DiskFile;

// The run's progress in bytes of input, shown when show is set.
struct PackProgress {
  bool show = false;
  int64_t total = 0;
  int64_t done = 0;
};

class EntryWriter {
 public:
  EntryWriter(const PackOptions& options, ArchiveWriter& writer, PackProgress& progress);
  ~EntryWriter();
  EntryWriter(const EntryWriter&) = delete;
  EntryWriter& operator=(const EntryWriter&) = delete;

  // One entry; false on a failure that ends the run. A file that cannot be read is left out
  // with a warning.
  bool write(const PackInput& in);
  // Before a solid run with the automatic method: chooses the run's method by a sample taken
  // evenly over the bytes of all its files.
  void chooseSolidMethod(const std::vector<PackInput>& inputs);

 private:
  EntryRecord recordFor(const PackInput& in) const;
  bool writeFile(const PackInput& in);
  // The encoder for the file that begins with the bytes of f (its position is kept).
  StreamEncoder* encoderFor(DiskFile& f);
  // Copies or compresses the file's bytes into the entry begun; the CRC of what was read.
  bool streamFile(DiskFile& f, StreamEncoder* encoder, const PackInput& in, uint32_t& crc,
                  uint64_t& size);

  const PackOptions& options_;
  ArchiveWriter& writer_;
  PackProgress& progress_;
  std::unique_ptr<StreamEncoder> solidEncoder_;
  std::unique_ptr<StreamEncoder> lzEncoder_;
  std::unique_ptr<StreamEncoder> ppmEncoder_;
  bool solidStarted_ = false;
  PackMethod solidMethod_ = PackMethod::Auto;  // Auto: by the start of the first file
  MethodTrial trial_;                          // on lzEncoder_ and ppmEncoder_
  std::vector<uint8_t> chunk_;
};
