// The context model shared by the PPM decoder and the packer's encoder: model start and restart,
// rescaling, and the update with successor building. The per-symbol steps (binary contexts, first
// guess, escapes with secondary estimation) are in PpmModelSteps.h; the range decoder and the
// decoding driver in PpmDecode.cpp.
#include "unpack/PpmModel.h"

#include <cstring>

#include "unpack/PpmModelSteps.h"

namespace {

// One entry for each of the eight columns formed by lastHit and binaryCol; restartModel repeats
// them across the eight column groups of every row.
const uint16_t kBinaryInit[8] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3, 0x64A1, 0x5ABC, 0x6632, 0x6051};

}  // namespace

PpmModel::PpmModel() {
  std::memset(masks, 0, sizeof masks);
  std::memset(binaryProbs, 0, sizeof binaryProbs);
  std::memset(seeTable, 0, sizeof seeTable);
  // A shift of 7 keeps maskedHit from rescaling the dummy, which makeEscapeFreq hands out for
  // contexts with all 256 symbols.
  seeDummy.sum = 0;
  seeDummy.shift = 7;
  seeDummy.count = 0;
}

// The pool and maxOrder must be set before restartModel, which lays out the one and derives
// hitRunStart and orderDrop from the other.
void PpmModel::startModel(int order, int mb) {
  pool.startPool(mb);
  maxOrder = order;
  maskStamp = 1;
  restartModel();
}

void PpmModel::resetPpmMinimal() {
  // Freeing and taking 1 MiB again would leave the same empty pool; a pool of that size is kept.
  if (pool.poolSize != (1u << 20)) pool.stopPool();
  startModel(2, 1);
}

void PpmModel::clearMasks() { std::memset(masks, 0, sizeof masks); }

// Also runs in mid-stream, when updateModel runs out of pool: every context is dropped, but order
// and pool size stay. maskStamp is left to the callers.
void PpmModel::restartModel() {
  clearMasks();
  pool.initPool();
  // Order 6 gives -7, order 12 and above -13. While hitRun is negative, binaryProb picks the upper
  // 32 columns.
  hitRunStart = -(maxOrder < 12 ? maxOrder : 12) - 1;

  uint32_t root = pool.allocContext();
  setParent(root, 0);
  setSymbolCount(root, 256);
  // 256 freqs of 1, plus 1 for the escape.
  setTotalFreq(root, 257);
  uint32_t states = pool.allocUnits(128);
  setStates(root, states);
  uint8_t* s = ptr(states);
  for (int i = 0; i < 256; i++, s += 6) {
    s[0] = static_cast<uint8_t>(i);
    s[1] = 1;
    wr32(s + 2, 0);
  }
  current = top = root;
  // found must not be 0 here, because the first symbol's steps may read it as the previous symbol.
  found = states;
  orderDrop = maxOrder;
  hitRun = hitRunStart;
  lastHit = 0;

  // Row i stands for freq i + 1, so a higher freq starts with a likelier hit. For i = 0, k = 0:
  // 16384 - 15581 / 2 = 8594.
  for (int i = 0; i < 128; i++)
    for (int k = 0; k < 8; k++)
      for (int m = 0; m < 64; m += 8)
        binaryProbs[i][k + m] = static_cast<uint16_t>(BinScale - kBinaryInit[k] / (i + 2));
  for (int i = 0; i < 25; i++)
    for (int k = 0; k < 16; k++) {
      // With shift 3 the starting mean is 5 * i + 10, so row 0 holds 80 and yields 10.
      seeTable[i][k].sum = static_cast<uint16_t>((5 * i + 10) << 3);
      seeTable[i][k].shift = 3;
      seeTable[i][k].count = 4;
    }
}

void PpmModel::swapStates(uint32_t a, uint32_t b) {
  uint8_t tmp[6];
  std::memcpy(tmp, ptr(a), 6);
  std::memcpy(ptr(a), ptr(b), 6);
  std::memcpy(ptr(b), tmp, 6);
}

uint32_t PpmModel::findState(uint32_t ctx, uint32_t symbol) const {
  uint32_t n = symbolCountOf(ctx);
  // The lone state is returned without comparing its symbol.
  if (n == 1) return singleOf(ctx);
  uint32_t st = statesOf(ctx);
  if (!statesInPool(st, n)) return 0;
  const uint8_t* const first = ptr(st);
  const uint8_t* const end = first + 6 * n;
  for (const uint8_t* s = first; s != end; s += 6)
    if (s[0] == symbol) return st + static_cast<uint32_t>(s - first);
  return 0;
}

// ---- Rescaling -----------------------------------------------------------------------------

void PpmModel::rescale(uint32_t ctx) {
  // Halves the freqs of ctx, keeps them in descending order and drops states that reach 0. found
  // must lie in ctx, and is set anew because its state moves.
  int oldCount = static_cast<int>(symbolCountOf(ctx));
  uint32_t states = statesOf(ctx);
  uint8_t* base = ptr(states);

  // The found state goes to the front.
  uint32_t foundIndex = (found - states) / 6;
  if (foundIndex != 0) {
    uint8_t tmp[6];
    std::memcpy(tmp, base + 6 * foundIndex, 6);
    std::memmove(base + 6, base, 6 * foundIndex);
    std::memcpy(base, tmp, 6);
  }
  base[1] = static_cast<uint8_t>(base[1] + 4);
  uint32_t total = totalFreqOf(ctx) + 4;
  int esc = static_cast<int>(total & 0xFFFF) - base[1];
  // Rounding up keeps a freq of 1 alive. With orderDrop 0 it falls to 0 and the state is dropped
  // below.
  int adder = orderDrop != 0 ? 1 : 0;
  base[1] = static_cast<uint8_t>((base[1] + adder) >> 1);
  total = base[1];
  for (int i = 1; i < oldCount; i++) {
    uint8_t* s = base + 6 * i;
    esc -= s[1];
    s[1] = static_cast<uint8_t>((s[1] + adder) >> 1);
    total += s[1];
    // s[-5] is the freq of the state before; a larger freq is moved forward by insertion.
    if (s[1] > s[-5]) {
      uint8_t tmp[6];
      std::memcpy(tmp, s, 6);
      int j = i;
      do {
        std::memcpy(base + 6 * j, base + 6 * (j - 1), 6);
        j--;
      } while (j != 0 && tmp[1] > base[6 * (j - 1) + 1]);
      std::memcpy(base + 6 * j, tmp, 6);
    }
  }
  int count = oldCount;
  // The order is descending, so zeros can only sit at the tail.
  if (base[6 * (count - 1) + 1] == 0) {
    int zeros = 0;
    while (zeros < count && base[6 * (count - 1 - zeros) + 1] == 0) zeros++;
    esc += zeros;
    count -= zeros;
    setSymbolCount(ctx, static_cast<uint32_t>(count));
    if (count == 1) {
      uint8_t single[6];
      // The single state overlays totalFreq and the states reference, so it is prepared in a copy.
      // Its freq is halved, rounding up, once per halving of esc: esc 5 turns freq 60 into 15.
      std::memcpy(single, base, 6);
      do {
        single[1] = static_cast<uint8_t>(single[1] - (single[1] >> 1));
        esc >>= 1;
      } while (esc > 1);
      pool.freeUnits(states, (oldCount + 1) >> 1);
      std::memcpy(ptr(singleOf(ctx)), single, 6);
      found = singleOf(ctx);
      return;
    }
  }
  esc -= esc >> 1;
  setTotalFreq(ctx, total + static_cast<uint32_t>(esc));
  int n0 = (oldCount + 1) >> 1, n1 = (count + 1) >> 1;
  if (n0 != n1) setStates(ctx, pool.shrinkUnits(states, n0, n1));
  found = statesOf(ctx);
}

// ---- Update --------------------------------------------------------------------------------

uint32_t PpmModel::buildSuccessors(bool skip, uint32_t p1) {
  // Turns the text position up into real contexts. The walk down the parents lists the states
  // still pointing at up, until one has another successor; each listed state then gets a one-state
  // child. A result of 0 makes updateModel ask for a restart.
  uint32_t pc = current;
  uint32_t up = nextOf(found);
  uint32_t list[MaxO];
  int listed = 0;
  uint8_t symbol = symbolOf(found);
  uint32_t p;

  if (!skip) {
    list[listed++] = found;
    if (parentOf(pc) == 0) goto noLoop;
  }
  // updateModel already found the parent's state, so the first search is skipped.
  if (p1 != 0) {
    p = p1;
    pc = parentOf(pc);
    goto loopEntry;
  }
  do {
    pc = parentOf(pc);
    if (!validRef(pc)) return 0;
    p = findState(pc, symbol);
    if (p == 0) return 0;
  loopEntry:
    if (nextOf(p) != up) {
      pc = nextOf(p);
      break;
    }
    if (listed >= MaxO) return 0;
    list[listed++] = p;
  } while (parentOf(pc) != 0);
noLoop:
  if (listed == 0) return pc;
  // A successor outside the context area can only come from a broken model.
  if (pc == 0 || pc > pool.heapEnd || up >= pool.heapEnd) return 0;
  // The text byte at up is the symbol that followed last time; it becomes the child's only state,
  // whose successor is the next text position.
  uint8_t newSymbol = ptr(up)[0];
  uint32_t newNext = up + 1;
  uint32_t newFreq;
  if (symbolCountOf(pc) != 1) {
    if (pc <= pool.textPos) return 0;
    uint32_t st = findState(pc, newSymbol);
    if (st == 0) return 0;
    // Estimates the child's freq from the symbol's share in pc. With total 20, 4 states and freq
    // 9: cf = 8, s0 = 8, giving 1 + 39 / 16 = 3.
    uint32_t cf = freqOf(st) - 1u;
    uint32_t s0 = totalFreqOf(pc) - symbolCountOf(pc) - cf;
    // A sound model keeps totalFreq above the sum of its freqs, so s0 is at least 1 here; the
    // test only keeps a damaged one from dividing by zero.
    if (2 * cf <= s0 || s0 == 0)
      newFreq = 1 + (5 * cf > s0 ? 1 : 0);
    else
      newFreq = 1 + (2 * cf + 3 * s0 - 1) / (2 * s0);
  } else {
    newFreq = freqOf(singleOf(pc));
  }
  // Runs from the shortest context to the longest, so that each child becomes the parent of the
  // next.
  do {
    uint32_t child = pool.allocContext();
    if (child == 0) return 0;
    uint8_t* c = ptr(child);
    wr16(c, 1);
    c[2] = newSymbol;
    c[3] = static_cast<uint8_t>(newFreq);
    wr32(c + 4, newNext);
    wr32(c + 8, pc);
    setNext(list[--listed], child);
    pc = child;
  } while (listed != 0);
  return pc;
}

int PpmModel::updateModel() {
  uint8_t fsSymbol = symbolOf(found);
  uint32_t fsFreq = freqOf(found);
  uint32_t fsNext = nextOf(found);
  uint32_t p = 0;
  uint32_t pc = parentOf(current);

  if (fsFreq < MaxFreq / 4 && pc != 0) {
    if (!validRef(pc)) return -1;
    if (symbolCountOf(pc) != 1) {
      uint32_t states = statesOf(pc);
      p = findState(pc, fsSymbol);
      if (p == 0) return -1;
      // The swap precedes the increase and keeps the list nearly sorted; p follows its symbol.
      if (p != states && freqOf(p) >= freqOf(p - 6)) {
        swapStates(p, p - 6);
        p -= 6;
      }
      if (freqOf(p) < MaxFreq - 9) {
        setFreq(p, freqOf(p) + 2);
        setTotalFreq(pc, totalFreqOf(pc) + 2);
      }
    } else {
      p = singleOf(pc);
      if (freqOf(p) < 32) setFreq(p, freqOf(p) + 1);
    }
  }

  if (orderDrop == 0) {
    uint32_t next = buildSuccessors(true, p);
    setNext(found, next);
    current = top = next;
    return next != 0 ? 1 : 0;
  }

  ptr(pool.textPos)[0] = fsSymbol;
  pool.textPos++;
  uint32_t succ = pool.textPos;
  if (pool.textPos >= pool.textLimit) return 0;

  if (fsNext != 0) {
    // A reference up to textPos is a text position, not yet a context.
    if (fsNext <= pool.textPos) {
      fsNext = buildSuccessors(false, p);
      if (fsNext == 0) return 0;
    }
    // At full order the contexts extended below take the real successor, so the text byte just
    // written can be given back.
    if (--orderDrop == 0) {
      succ = fsNext;
      if (top != current) pool.textPos--;
    }
  } else {
    setNext(found, succ);
    fsNext = current;
  }

  uint32_t ns = symbolCountOf(current);
  uint32_t s0 = totalFreqOf(current) - ns - (fsFreq - 1);
  int guard = 0;
  for (pc = top; pc != current; pc = parentOf(pc)) {
    // The chain from top always reaches current in a sound model; the guard keeps a broken
    // one from walking outside the pool.
    if (!validRef(pc) || ++guard > MaxO + 1) return -1;
    uint32_t m = symbolCountOf(pc);
    if (m != 1) {
      // Two states fill a unit, so an even count has no free slot: 4 states need a third unit, 5
      // already have one.
      if ((m & 1) == 0) {
        uint32_t grown = pool.expandUnits(statesOf(pc), static_cast<int>(m >> 1));
        if (grown == 0) return 0;
        setStates(pc, grown);
      }
      uint32_t total = totalFreqOf(pc);
      total += (2 * m < ns ? 1 : 0) + 2 * ((4 * m <= ns ? 1 : 0) & (total <= 8 * m ? 1 : 0));
      setTotalFreq(pc, total);
    } else {
      uint32_t states = pool.allocUnits(1);
      if (states == 0) return 0;
      std::memcpy(ptr(states), ptr(singleOf(pc)), 6);
      setStates(pc, states);
      uint32_t f = freqOf(states);
      f = f < MaxFreq / 4 - 1 ? f + f : MaxFreq - 4;
      setFreq(states, f);
      setTotalFreq(pc, f + static_cast<uint32_t>(escInit) + (ns > 3 ? 1 : 0));
    }
    uint32_t total = totalFreqOf(pc);
    // Weighs the new state's freq by the symbol's share in current. With fsFreq 3, total 14 and s0
    // 6, cf = 120 reaches 6 * 20, so the freq is 4 and the total 18.
    uint32_t cf = 2 * fsFreq * (total + 6);
    uint32_t sf = s0 + total;
    if (cf < 6 * sf) {
      cf = 1 + (cf > sf ? 1 : 0) + (cf >= 4 * sf ? 1 : 0);
      setTotalFreq(pc, total + 3);
    } else {
      cf = 4 + (cf >= 9 * sf ? 1 : 0) + (cf >= 12 * sf ? 1 : 0) + (cf >= 15 * sf ? 1 : 0);
      setTotalFreq(pc, total + cf);
    }
    uint8_t* s = ptr(statesOf(pc) + 6 * m);
    s[0] = fsSymbol;
    s[1] = static_cast<uint8_t>(cf);
    wr32(s + 2, succ);
    setSymbolCount(pc, m + 1);
  }
  current = top = fsNext;
  return 1;
}
