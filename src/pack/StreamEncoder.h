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

class StreamEncoder {
 public:
  virtual ~StreamEncoder() = default;
  // Starts the packed stream of one file. solid: the decoder keeps its state from the previous
  // file of the same encoder (the file header then carries the solid flag).
  virtual bool beginFile(PackedSink& sink, bool solid) = 0;
  // The file's bytes, in as many pieces as convenient.
  virtual bool encode(const uint8_t* data, size_t size) = 0;
  // Ends the file's stream and hands every remaining packed byte to the sink.
  virtual bool finishFile() = 0;
  // The value of the file header's method byte (0x31 .. 0x35).
  virtual uint8_t methodByte() const = 0;
};
