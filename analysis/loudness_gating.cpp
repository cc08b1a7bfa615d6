#include "analysis/loudness_gating.h"

#include <cmath>

namespace tarnwick::analysis {

namespace {

constexpr double kAbsoluteGateLufs = -70.0;
constexpr double kTopLufs = 30.0;
constexpr double kBinsPerLu = 100.0;

double loudnessOf(double energy) { return -0.691 + 10.0 * std::log10(energy); }

}  // namespace

GatingHistogram::GatingHistogram()
    : bins_(static_cast<size_t>((kTopLufs - kAbsoluteGateLufs) * kBinsPerLu)) {}

void GatingHistogram::add(double energy) {
  const double loudness = loudnessOf(energy);
  if (!(loudness > kAbsoluteGateLufs)) return;
  const double place = std::floor((loudness - kAbsoluteGateLufs) * kBinsPerLu);
  Bin& bin = bins_[place < double(bins_.size()) ? static_cast<size_t>(place) : bins_.size() - 1];
  bin.count += 1;
  bin.energy += energy;
}

void GatingHistogram::merge(const GatingHistogram& other) {
  for (size_t i = 0; i < bins_.size(); ++i) {
    bins_[i].count += other.bins_[i].count;
    bins_[i].energy += other.bins_[i].energy;
  }
}

std::vector<GatingHistogram::Entry> GatingHistogram::entries() const {
  std::vector<Entry> entries;
  for (size_t i = 0; i < bins_.size(); ++i)
    if (bins_[i].count > 0) entries.push_back({i, bins_[i].count, bins_[i].energy});
  return entries;
}

bool GatingHistogram::fromEntries(const std::vector<Entry>& entries) {
  bins_.assign(bins_.size(), Bin{});
  for (const Entry& e : entries) {
    if (e.bin >= bins_.size()) {
      bins_.assign(bins_.size(), Bin{});
      return false;
    }
    bins_[e.bin] = {e.count, e.energy};
  }
  return true;
}

double GatingHistogram::Bin::loudness() const { return loudnessOf(energy / double(count)); }

GatingHistogram::Bin GatingHistogram::sumFrom(size_t first) const {
  Bin sum;
  for (size_t i = first; i < bins_.size(); ++i) {
    sum.count += bins_[i].count;
    sum.energy += bins_[i].energy;
  }
  return sum;
}

size_t GatingHistogram::firstPassing(double relativeGateLu) const {
  const Bin all = sumFrom(0);
  if (all.count == 0) return bins_.size();
  const double gate = all.loudness() - relativeGateLu;
  size_t first = 0;
  for (; first < bins_.size(); ++first) {
    const Bin& bin = bins_[first];
    if (bin.count == 0) continue;
    // Energies beyond the largest double (from samples of about 1e150 and
    // more) put the gate at infinity too; they are the blocks that pass.
    const double loudness = bin.loudness();
    if (loudness > gate || std::isinf(loudness)) break;
  }
  return first;
}

double GatingHistogram::integratedLufs() const {
  const Bin gated = sumFrom(firstPassing(10.0));
  return gated.count == 0 ? -INFINITY : gated.loudness();
}

double GatingHistogram::loudnessRangeLu() const {
  const size_t first = firstPassing(20.0);
  const uint64_t count = sumFrom(first).count;
  if (count == 0) return 0.0;
  // The loudness of the block at a rank, counted from the quietest.
  auto atRank = [&](uint64_t rank) {
    size_t i = first;
    for (uint64_t below = 0; below + bins_[i].count <= rank; ++i) below += bins_[i].count;
    return bins_[i].loudness();
  };
  const double low = atRank(static_cast<uint64_t>(double(count - 1) * 0.10 + 0.5));
  const double high = atRank(static_cast<uint64_t>(double(count - 1) * 0.95 + 0.5));
  // Both among the overflowed energies: no range to tell.
  return high == low ? 0.0 : high - low;
}

}  // namespace tarnwick::analysis
