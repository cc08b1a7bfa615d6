// tarnwick plot: a picture of what an effect did, from its input and output files.
#include <cstdio>
#include <memory>

#include "files/output_file.h"
#include "platform/decimal_text.h"
#include "pictures/output_set.h"
#include "pictures/waveform_plot.h"
#include "tools/command_line.h"
#include "tools/commands.h"

namespace tarnwick::tools {

namespace {

// Builds the help in a fixed buffer. snprintf cuts what does not fit without an error, so a longer
// text needs a larger buffer.
std::string plotAbout() {
  char about[2560];
  // The two %s take the window's length in milliseconds and then the silence level, in the order
  // of the arguments below. A percent sign meant literally would have to be doubled. The strings
  // behind c_str() are temporaries that last until the call has ended, which is long enough.
  std::snprintf(about, sizeof about,
                "Draws PICTURE.png, a PNG picture of what an effect did to a file: IN (what went\n"
                "in) and OUT (what came out) over time in seconds, one panel per channel with\n"
                "OUT's waveform drawn over IN's (each pixel column spans the lowest to the\n"
                "highest sample of its stretch), and under them the gain change, OUT's level\n"
                "minus IN's in dB. The levels are RMS over %s ms windows, one centred on each\n"
                "pixel column, so the windows step by one column's duration (the length over\n"
                "the picture's width) and overlap where a column is shorter than a window; at\n"
                "the ends a window holds only what lies within the files. Where either window\n"
                "is quieter than %s dBFS there is no gain change. A mono file is shown on both\n"
                "channels of a stereo one.\n"
                "\n"
                "The plotted values go to a CSV table beside the picture, its name the\n"
                "picture's with .csv for .png (PICTURE.csv), one row per pixel column: time_s\n"
                "(the column's middle), in_left_min, in_left_max, in_right_min, in_right_max,\n"
                "the same four of out_ (in_min, in_max, out_min and out_max for mono),\n"
                "in_level_dbfs, out_level_dbfs (a full-scale sine is 0 dBFS) and gain_db\n"
                "(empty where there is none). A column with a sample that is not a number has\n"
                "no minimum or maximum (empty cells).\n"
                "\n"
                "Each file is read as it goes, in little memory whatever its length; one\n"
                "whose header tells no length or a wrong one is read twice, and an input that\n"
                "cannot be (a pipe) is held in memory.\n"
                "\n"
                "IN and OUT must have one sample rate. When their lengths differ, the part\n"
                "they share is drawn and the command says so and exits with status 1. The\n"
                "picture and its table appear together or not at all.",
                platform::generalText(pictures::kGainWindowSeconds * 1000).c_str(),
                platform::generalText(pictures::kSilenceDbfs).c_str());
  // The return type is std::string, so the text is copied out before the local buffer goes.
  return about;
}

struct PlotOptions {
  std::vector<std::string> positional;
  std::string picture;
  std::string size;
};

// Sorts out the file names and the size, then leaves the work to makePlot. Wrong arguments become
// a UsageError, which main turns into exit status 2; files of different length give status 1.
int runPlot(const PlotOptions& options) {
  requireFileNames(options.positional, {"IN", "OUT"});
  // Exactly two names are wanted. With three, the message names the third, positional[2], as the
  // one too many.
  if (options.positional.size() < 2)
    throw UsageError("plot needs the input file and the output file");
  if (options.positional.size() > 2)
    throw UsageError("unexpected argument " + options.positional[2]);
  pictures::PlotRequest request;
  request.in = options.positional[0];
  request.out = options.positional[1];
  request.picture = options.picture;
  std::string error;
  // An empty text means that --size was not given, and the request keeps its default size.
  if (!options.size.empty() &&
      !pictures::parseSize(options.size, pictures::kPlotSmallest, request.size, error))
    throw UsageError("--size " + error);
  pictures::PlotOutcome outcome;
  try {
    outcome = pictures::makePlot(request);
  } catch (const pictures::RequestError& e) {
    throw UsageError(e.what());
  }
  // makePlot has returned normally by now, so a mismatch is no exception: it is reported and only
  // the exit status tells of it.
  if (!outcome.lengthMismatch.empty()) {
    std::fprintf(stderr, "tarnwick plot: %s\n", outcome.lengthMismatch.c_str());
    return kExitFailure;
  }
  return kExitSuccess;
}

}  // namespace

// The options object is shared with the returned function because the parser fills it only after
// this function has returned.
CommandRun definePlot(CLI::App& command) {
  auto options = std::make_shared<PlotOptions>();
  command.footer(plotAbout());
  // Takes any number of names; runPlot counts them, so its own messages apply. The empty group
  // keeps this entry out of the help's list.
  command.add_option("files", options->positional)->group("");
  command.add_option("-o,--output", options->picture, wrapped("the picture to write, a PNG file"))
      ->type_name("FILE.png")
      ->required()
      ->check(nonEmpty("a path"));
  command
      .add_option("--size", options->size,
                  wrapped("the picture's width and height in pixels (default " +
                          pictures::sizeText(pictures::kPlotSize) + ", at least " +
                          pictures::sizeText(pictures::kPlotSmallest) + ")"))
      ->type_name("WxH");
  return [options] { return runPlot(*options); };
}

}  // namespace tarnwick::tools
