#pragma once
// The gating of BS.1770 (integrated loudness) and EBU Tech 3342 (loudness
// range) over blocks' energies: each block's mean square, K-weighted and
// summed over the channels with their weights, so that its loudness is
// -0.691 + 10 log10(energy) LUFS.
//
// The blocks are kept in bins 0.01 LU wide from the absolute gate (-70 LUFS)
// up to +30 LUFS (louder ones go to the top bin), each bin with its count and
// the sum of its energies. So the memory is the same however many blocks
// come, and a figure is the exact mean of the blocks its gate lets through,
// but for those in the one bin the relative gate falls into, which are taken
// or left together by their mean. (libebur128's own histogram mode counts
// each block at the centre of a bin 0.1 LU wide: a steady tone at -20.00 LUFS
// reads -19.95 there.)

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarnwick::analysis {

class GatingHistogram {
 public:
  GatingHistogram();

  // Takes a block's energy; one at or below the absolute gate is left out.
  void add(double energy);

  // BS.1770's integrated loudness, LUFS: that of the blocks above the
  // relative gate 10 LU under the loudness of all blocks above the absolute
  // gate. Minus infinity when none is above the absolute gate.
  double integratedLufs() const;

  // EBU Tech 3342's loudness range, LU: from the 10th to the 95th percentile
  // of the loudness of the blocks above the relative gate 20 LU under the
  // loudness of all blocks above the absolute gate (the nearest rank of
  // each). 0 when none is above the absolute gate.
  double loudnessRangeLu() const;

  // Takes other's blocks too: the histogram of both streams' blocks, gated
  // as one long programme (no block spans the two).
  void merge(const GatingHistogram& other);

  // The bins that hold blocks, for passing a histogram between processes
  // exactly; fromEntries makes it again.
  struct Entry {
    size_t bin;
    uint64_t count;
    double energy;
  };
  std::vector<Entry> entries() const;
  // False, the histogram left empty, for an entry whose bin is not one.
  bool fromEntries(const std::vector<Entry>& entries);

 private:
  struct Bin {
    uint64_t count = 0;
    double energy = 0.0;      // the sum of its blocks' energies
    double loudness() const;  // of their mean
  };
  // The blocks of the bins from first up, together.
  Bin sumFrom(size_t first) const;
  // The first bin whose blocks pass the relative gate that many LU under
  // the loudness of all blocks (bins_.size() when there are none).
  size_t firstPassing(double relativeGateLu) const;

  std::vector<Bin> bins_;
};

}  // namespace tarnwick::analysis
