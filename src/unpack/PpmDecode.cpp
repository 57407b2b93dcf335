// The decoding side of the PPM model: the block header, the range decoder and the driver that
// picks each symbol's branch from the coded count. The model's bookkeeping is shared with the
// encoder (PpmModel.cpp).
#include "unpack/PpmModel.h"
#include "unpack/PpmModelSteps.h"

int PpmModel::inputByte() {
  int b = input_->nextByte();
  if (b < 0) {
    // The input is used up: decoding goes on with zeros so that the loops end, and the symbol
    // in progress is reported as corrupt.
    inputFault_ = true;
    return 0;
  }
  return b;
}

void PpmModel::startDecoder() {
  low = 0;
  code = 0;
  range = 0xFFFFFFFFu;
  for (int i = 0; i < 4; i++) code = (code << 8) | static_cast<uint32_t>(inputByte());
}

void PpmModel::normalizeDecoder() {
  for (;;) {
    if ((low ^ (low + range)) >= RangeTop) {
      if (range >= RangeBottom) return;
      range = (0u - low) & (RangeBottom - 1);
    }
    code = (code << 8) | static_cast<uint32_t>(inputByte());
    range <<= 8;
    low <<= 8;
  }
}

bool PpmModel::startPpmBlock(PpmByteSource& input, int& ppmEscape) {
  input_ = &input;
  inputFault_ = false;
  int flags = inputByte();
  int mb = 0;
  if (flags & 0x20) {
    mb = inputByte();
  } else if (!pool.hasMemory()) {
    return false;
  }
  if (flags & 0x40) ppmEscape = inputByte();
  startDecoder();
  if (flags & 0x20) {
    int order = (flags & 0x1F) + 1;
    if (order > 16) order = 16 + (order - 16) * 3;
    if (order == 1) {
      pool.stopPool();
      return false;
    }
    startModel(order, mb + 1);
  }
  if (inputFault_) return false;
  return current != 0;
}

int PpmModel::decodePpmSymbol() {
  if (input_ == nullptr || !validRef(current)) return -1;
  uint32_t ctx = current;
  uint32_t n = symbolCountOf(ctx);
  // The parent is read by a binary context at once, and otherwise by an escape and by the
  // update: start loading it while the states are fetched.
  uint32_t parent = parentOf(ctx);
  if (parent <= pool.heapEnd) __builtin_prefetch(ptr(parent));

  if (n != 1) {
    uint32_t states = statesOf(ctx);
    if (n > 256 || !statesInPool(states, n)) return -1;
    uint32_t total = totalFreqOf(ctx);
    if (total == 0) return -1;
    scale = total;
    range /= total;
    if (range == 0) return -1;
    // count = (code - low) / range. The first guess, the most frequent outcome, is tested as
    // code - low < freq * range, without the division; exact while freq <= total (a sound
    // model), where the product cannot wrap.
    const uint8_t* s = ptr(states);
    uint32_t sum = s[1];
    uint32_t offset = code - low;
    bool firstGuess = offset < sum * range && sum <= total;
    if (!firstGuess) {
      // Not the first guess: the states further on are read, while the count is divided out.
      prefetchStates(states, n);
      uint32_t count = offset / range;
      if (count >= total) return -1;
      firstGuess = count < sum;
      if (!firstGuess) {
        if (found == 0) return -1;
        uint32_t i = 1;
        for (; i < n; i++) {
          sum += s[6 * i + 1];
          if (count < sum) break;
        }
        if (i < n)
          laterGuessHit(ctx, states + 6 * i, sum);
        else
          firstGuessEscape(ctx, n, sum);
      }
    }
    if (firstGuess) firstGuessHit(ctx, states);
  } else {
    if (found == 0) return -1;
    uint32_t st = singleOf(ctx);
    uint16_t* p = binaryProb(st);
    range >>= BinScaleBits;
    if (range == 0) return -1;
    // (code - low) / range < p, without the division (p < 2^14, range < 2^18).
    if (code - low < *p * range)
      binaryHit(st, p);
    else
      binaryMiss(st, p);
  }
  consume();
  if (range == 0) return -1;

  if (found == 0 && !decodeEscapes()) return -1;

  int symbol = symbolOf(found);
  // The successor is most often the next symbol's context; start loading it while the model
  // is updated.
  uint32_t next = nextOf(found);
  if (next > pool.textPos && next <= pool.heapEnd) __builtin_prefetch(ptr(next));
  if (!afterSymbol()) return -1;
  normalizeDecoder();
  if (inputFault_) return -1;
  return symbol;
}

// The escapes of one symbol: down the parents to the first context with states not yet
// excluded, each decoded with exclusions, until a state is found.
bool PpmModel::decodeEscapes() {
  uint32_t ctx = current;
  const uint8_t* const m = masks;
  while (found == 0) {
    normalizeDecoder();
    do {
      orderDrop++;
      current = ctx = parentOf(ctx);
      if (!validRef(ctx)) return false;
    } while (symbolCountOf(ctx) == static_cast<uint32_t>(maskedCount));
    uint32_t n = symbolCountOf(ctx);
    if (n <= static_cast<uint32_t>(maskedCount)) return false;
    uint32_t unmasked = n - static_cast<uint32_t>(maskedCount);
    uint32_t states = statesOf(ctx);
    if (n == 1 || n > 256 || !statesInPool(states, n)) return false;
    prefetchStates(states, n);

    uint32_t escFreq;
    SeeContext* see = makeEscapeFreq(ctx, unmasked, &escFreq);
    // The first `unmasked` states not excluded, in list order. Whether a state is excluded
    // cannot be foreseen, so the scan takes it without a branch: every state is written to the
    // list and only an open one advances it. The count is looked at once per eight states.
    const uint8_t* list[256];
    uint32_t listed = 0, sum = 0;
    const uint8_t* const first = ptr(states);
    const uint8_t stamp = maskStamp;
    for (uint32_t i = 0;;) {
      uint32_t stop = n - i > 8 ? i + 8 : n;
      for (; i < stop; i++) {
        const uint8_t* s = first + 6 * i;
        uint32_t open = m[s[0]] != stamp ? 1 : 0;
        list[listed] = s;
        sum += s[1] & (0u - open);
        listed += open;
      }
      if (listed >= unmasked || i == n) break;
    }
    if (listed < unmasked) return false;
    // Should more states be open than counted, the first ones are taken, as they come.
    while (listed > unmasked) sum -= list[--listed][1];
    scale = escFreq + sum;
    range /= scale;
    if (range == 0) return false;
    uint32_t count = (code - low) / range;
    if (count >= scale) return false;
    if (count < sum) {
      uint32_t run = 0, k = 0;
      for (;; k++) {
        run += list[k][1];
        if (count < run) break;
      }
      lowCount = run - list[k][1];
      highCount = run;
      maskedHit(ctx, see, states + static_cast<uint32_t>(list[k] - first));
    } else {
      lowCount = sum;
      highCount = scale;
      for (uint32_t k = 0; k < listed; k++) masks[list[k][0]] = stamp;
      maskedEscape(ctx, see);
    }
    consume();
    if (range == 0) return false;
  }
  return true;
}
