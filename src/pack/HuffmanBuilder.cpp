#include "pack/HuffmanBuilder.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Plain Huffman lengths by the two-queue method over symbols sorted by frequency.
int huffmanLengths(const std::vector<std::pair<uint32_t, uint16_t>>& sorted, uint8_t* lengths) {
  const size_t m = sorted.size();
  // Nodes 0..m-1 are leaves, m.. are internal; parent links give the depths.
  std::vector<uint64_t> weight(2 * m);
  std::vector<int> parent(2 * m, -1);
  for (size_t i = 0; i < m; ++i) weight[i] = sorted[i].first;
  size_t leaf = 0, node = m, next = m;
  auto takeSmallest = [&]() -> size_t {
    if (leaf < m && (node >= next || weight[leaf] <= weight[node])) return leaf++;
    return node++;
  };
  while (next < 2 * m - 1) {
    const size_t a = takeSmallest();
    const size_t b = takeSmallest();
    weight[next] = weight[a] + weight[b];
    parent[a] = parent[b] = static_cast<int>(next);
    ++next;
  }
  std::vector<int> depth(2 * m, 0);
  int maxDepth = 0;
  for (size_t i = 2 * m - 1; i-- > 0;) {
    if (parent[i] >= 0) depth[i] = depth[parent[i]] + 1;
    if (i < m) maxDepth = std::max(maxDepth, depth[i]);
  }
  for (size_t i = 0; i < m; ++i) lengths[sorted[i].second] = static_cast<uint8_t>(depth[i]);
  return maxDepth;
}

}  // namespace

void buildCodeLengths(const uint32_t* freqs, size_t n, uint8_t* lengths, int maxLength) {
  std::memset(lengths, 0, n);
  std::vector<std::pair<uint32_t, uint16_t>> used;
  for (size_t i = 0; i < n; ++i)
    if (freqs[i]) used.emplace_back(freqs[i], static_cast<uint16_t>(i));
  if (used.empty()) return;
  if (used.size() == 1) {
    lengths[used[0].second] = 1;
    return;
  }
  std::sort(used.begin(), used.end());
  // Too deep a tree: flatten the statistics and build again. Each halving keeps the order of
  // the frequencies, so the loss against an exact length-limited code stays tiny.
  while (huffmanLengths(used, lengths) > maxLength) {
    for (auto& u : used) u.first = (u.first >> 1) | 1;
    std::stable_sort(used.begin(), used.end(),
                     [](const std::pair<uint32_t, uint16_t>& a,
                        const std::pair<uint32_t, uint16_t>& b) { return a.first < b.first; });
  }
}

void buildCanonicalCodes(const uint8_t* lengths, size_t n, uint16_t* codes) {
  uint32_t count[MaxCodeLength + 1] = {};
  for (size_t i = 0; i < n; ++i) count[lengths[i] & 15]++;
  count[0] = 0;
  uint32_t next[MaxCodeLength + 2] = {};
  uint32_t code = 0;
  for (int len = 1; len <= MaxCodeLength; ++len) {
    code = (code + count[len - 1]) << 1;
    next[len] = code;
  }
  for (size_t i = 0; i < n; ++i)
    if (lengths[i]) codes[i] = static_cast<uint16_t>(next[lengths[i]]++);
}
