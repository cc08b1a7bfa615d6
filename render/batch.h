#pragma once
// Several files, each through an instance of its own, rendered on worker
// threads. The instances are made one at a time on the calling thread, each
// with the C library's generator reset just before, and set up, stopped and
// released there too, so every file's bytes are those of its render alone;
// only the processing runs on the workers.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "files/output_file.h"
#include "render/file_render.h"

namespace tarnwick::render {

// The jobs for a batch: each input to the file of its own name in folder,
// with its extension replaced by `extension` when that is not empty (the
// format --format names, so that a file's name says what it holds).
// Throws a RenderError before anything is written: usage (exit status 2) for
// an input that is a folder, two inputs that would be written to one output,
// two outputs that are one file (links or hard links in folder), an output
// that is (or is a link to, or a hard link of) an input or the plug-in, or
// one that is a FIFO or a device; not usage for a folder that is no folder,
// cannot be written, or is missing in a folder that is missing too. A
// missing folder whose parent exists is made, once nothing is refused.
// The job of one file's render, IN to OUT and the program to savePreset (if
// any). Throws the usage RenderError for an output that is the input (or a
// link or hard link of it), and a preset file that is either.
FileJob planSingle(const std::string& input, const std::string& output,
                   const std::string& savePreset = "");

std::vector<FileJob> planBatch(const std::vector<std::string>& inputs, const std::string& folder,
                               const std::string& extension = "");

// Where a batch stands, as a progress display shows it.
struct BatchProgress {
  int64_t framesDone = 0;
  int64_t framesTotal = 0;  // over the files whose length is known beforehand
  int32_t sampleRate = 0;   // the files' rate if they all share one, else 0
  size_t filesDone = 0;
  size_t files = 0;
};

class BatchListener {
 public:
  virtual ~BatchListener() = default;
  // A few times a second while files render, on the calling thread.
  virtual void progress(const BatchProgress&) {}
  // Each file's result as soon as it is done, whatever the files before it,
  // with its place in the jobs, on the calling thread.
  virtual void ended(size_t /*index*/, const FileResult& /*result*/) {}
  // Each file's result, in the order of the jobs, as soon as it and every
  // file before it are done, on the calling thread.
  virtual void finished(const FileResult& result) = 0;
};

// Renders every job with up to workers at a time, and returns the results
// in the order of the jobs. A fault that every file would meet stops the
// batch: the files already rendering are finished, then it is thrown as a
// RenderError (and the files after it have no result).
std::vector<FileResult> renderBatch(const std::vector<FileJob>& jobs,
                                    const RenderSettings& settings, int workers,
                                    BatchListener& listener);

// The most workers a batch runs: each has an output in progress.
inline constexpr int kMaxWorkers = 256;
// The most files of an album rendered in one process: each keeps two
// temporary files until every file has been measured.
inline constexpr size_t kMaxAlbumFiles = 250;
static_assert(2 * kMaxAlbumFiles < files::kMaxPendingOutputs,
              "every album file's outputs in progress are kept track of");

}  // namespace tarnwick::render
