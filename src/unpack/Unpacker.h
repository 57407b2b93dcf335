// Decoder of the version 2.9 compressed data (unpack versions 29 and 36): LZ blocks with Huffman
// tables over a 4 MiB window, PPM blocks, and filter records applied when the window is written
// out. One Unpacker decodes one file per unpack() call; in a solid run the window, tables,
// distances, filters and PPM model carry over from file to file.
//
// The caller's protocol per file: set up the pipe, set targetSize, call unpack, then judge the
// result by the CRC and size that the pipe counted. unpack reports nothing itself.
#pragma once

#include <cstddef>
#include <cstdint>

#include "unpack/BitReader.h"
#include "unpack/HuffmanTable.h"
#include "unpack/LzFormat.h"
#include "unpack/UnpackIo.h"

#if defined(__x86_64__) && defined(__GNUC__)
#define VOK_LZ_RUN_BMI2 1
#endif

struct FilterState;

// The filter VM work of one archive's run, shared by the decoders of its files and sub-blocks:
// the bound on that work holds for the whole archive, not per file, so that many entries whose
// programs spin out their budget cannot keep the decoder busy for minutes.
struct VmWorkAccount {
  uint64_t steps = 0;         // VM steps spent
  uint64_t runs = 0;          // filter runs
  uint64_t earlierBytes = 0;  // output of the files decoded before the current one
};
struct PendingFilter;
struct UnpackerPpmInput;
class PpmModel;

class Unpacker {
 public:
  // Creates the input reader, the PPM model (without pool memory) and the filter state
  // (without filter memory). No window exists until init.
  explicit Unpacker(UnpackIo& pipe);
  ~Unpacker();
  Unpacker(const Unpacker&) = delete;
  Unpacker& operator=(const Unpacker&) = delete;

  // Allocates the window (fatal when memory is short) and performs a full reset.
  void init();

  // The account the filter VM work is charged to; null (the start) is the decoder's own.
  void setVmWorkAccount(VmWorkAccount* account);

  // Decodes the data of one file. Versions other than 29 and 36 return at once.
  void unpack(int version, bool solid);

  // Unpacked size of the current file, set by the caller before each unpack.
  int64_t targetSize = 0;

  // Bytes handed on for the current file, counted before any cut at targetSize.
  int64_t producedSize() const { return producedSize_; }

  // --- The seams the PPM model and filter parsing use -----------------------------------
  // The LZ input, also the PPM model's byte source.
  BitReader& input() { return input_; }
  // Pulls more packed bytes from the pipe; false only when the reader has run past its valid
  // data or the pipe failed.
  bool refillInput();
  // The PPM escape byte; a PPM block header may replace it.
  int ppmEscape = 2;

 private:
  enum class BlockMode { Lz, Ppm };

  void reset(bool solid);
  bool readCodeTables();
  bool startPpmBlock();
  void mainLoop();
  bool decodeLzRun();  // LZ symbols until a pass must act; false leaves the loop
  bool decodeLzRunBody();
#ifdef VOK_LZ_RUN_BMI2
  bool decodeLzRunBmi2();  // the same, built for processors with BMI2
#endif
  bool ppmStep();         // one PPM symbol (with escapes); false leaves the loop
  bool readEndOfBlock();  // false: the file's data is complete or the next tables failed
  void copyMatch(uint32_t length, uint32_t distance);
  void noteWindowWrites();
  void makeRoomFor(uint32_t length);

  // Write-out, with the pending filters (UnpackerFilters.cpp).
  void flushWindow();
  void emitRange(uint32_t start, uint32_t end);
  void emitBytes(const uint8_t* data, size_t n);
  bool readFilterFromLz();
  bool readFilterFromPpm();
  bool parseFilterRecord(uint32_t first, const uint8_t* bytes, uint32_t count);
  void runPendingFilter(PendingFilter& filter);
  void dropAllFilters();

  UnpackIo& pipe_;
  // A little over 64 KiB, so that a refill after the move to the front asks the pipe for more
  // than 64 KiB: reads that large go to the system straight into this buffer rather than through
  // the archive's 64 KiB read-ahead buffer and a copy, in as many calls as before.
  static constexpr int32_t InputCapacity = 2 * BitReader::kBufferSize + 1024;
  BitReader input_{InputCapacity};
  int32_t inputEnd_ = 0;
  int32_t inputBorder_ = 0;
  bool inputDrained_ = false;  // the pipe gave 0 bytes: the end of this file's data

  uint8_t* window_ = nullptr;
  uint32_t outPos_ = 0;
  uint32_t flushedPos_ = 0;
  // Window positions below this have been written since the window was allocated.
  uint32_t windowHigh_ = 0;

  uint32_t recentDistances_[4] = {};
  uint32_t prevMatchDistance_ = 0;
  uint32_t prevMatchLength_ = 0;
  uint32_t savedLowBits_ = 0;
  int32_t lowBitsRepeat_ = 0;

  BlockMode blockMode_ = BlockMode::Lz;
  bool tablesValid_ = false;
  uint8_t previousLengths_[TableLengthCount] = {};
  HuffmanTable mainTable_;
  LiteralPairTable mainPairs_;  // follows mainTable_ when built, all zero otherwise
  // Building the pair table costs about as much as decoding 2 KiB through the main table
  // alone (zero entries take the search), counted in instructions; in time, the pairs of a
  // table that serves a small file do not pay for themselves (the decoding of a few KiB is
  // bound by its dependent steps, not by their number). Tables get pairs once they are to
  // serve 32 KiB, also in a solid run, where small files bring new tables with almost every file.
  static constexpr int64_t PairTableMinimum = 32 * 1024;
  bool pairsWanted_ = true;
  bool pairsBuilt_ = false;
  // The output handed on with the current tables before the current file (the file's own
  // output before they were read counts negative until its end).
  int64_t tablesOutput_ = 0;
  // A non-solid start drops the tables of the file before without clearing them: the next
  // readCodeTables builds every one of them anew. Only a table set that is marked valid and
  // then not built (cut-off input) has to be cleared, as the start would have left it.
  bool tablesStale_ = false;
  void clearStaleTables();
  HuffmanTable distanceTable_;
  SlotValueTable distanceSlots_;  // follows distanceTable_
  HuffmanTable lowDistanceTable_;
  HuffmanTable repeatLengthTable_;
  SlotValueTable repeatLengthSlots_;  // follows repeatLengthTable_
  HuffmanTable preTable_;

  int64_t producedSize_ = 0;

  // Owned; held by pointer so that this header needs neither the model nor the VM.
  PpmModel* ppm_ = nullptr;
  UnpackerPpmInput* ppmInput_ = nullptr;
  FilterState* filters_ = nullptr;
  VmWorkAccount ownVmWork_;
  VmWorkAccount* vmWork_ = &ownVmWork_;
};
