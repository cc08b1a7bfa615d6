// tarnwick measure: a picture of a plug-in's static curve and magnitude response.
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>

#include "pictures/curves_picture.h"
#include "pictures/output_set.h"
#include "platform/decimal_text.h"
#include "tools/command_line.h"
#include "tools/commands.h"
#include "tools/progress.h"

namespace tarnwick::tools {

namespace {

// "a, b and c", each value named by name.
template <size_t N>
std::string listed(const double (&values)[N], std::string (*name)(double)) {
  // The separator depends on the position: none before the first value, " and " before the last, a
  // comma elsewhere. Three values read "a, b and c", two read "a and b". The first position is
  // tested before the last, so a single value comes out alone. N is taken from the array itself,
  // so a value added to one of the tables shows in the help with no change here.
  std::string text;
  for (size_t i = 0; i < N; ++i)
    text += (i == 0 ? "" : i + 1 == N ? " and " : ", ") + name(values[i]);
  return text;
}

// Used for the settling and measuring times alike, so both are written in one form with their
// unit.
std::string seconds(double value) { return platform::generalText(value) + " s"; }

// The levels, frequencies, block size and times in the text are read from the constants of
// pictures, so the help follows when one of them changes. Adjacent literals join into one string
// before any + applies. The array holds three paragraphs, and only the commas between its elements
// separate them: a comma lost there would run two paragraphs together.
std::string measureAbout() {
  using namespace pictures;
  const std::string paragraphs[] = {
      "Measures the plug-in with steady sines at the rate --rate gives and draws PICTURE.png, a "
      "PNG picture of "
      "two panels. The static curve: the output's RMS level against the input's for sines at " +
          listed(kStaticFrequencies, frequencyName) + " from " + levelName(kLowestLevel) + " to " +
          levelName(kHighestLevel) +
          " in steps of --level-step dB. The magnitude response: the gain (output RMS minus input "
          "RMS) for sines "
          "at " +
          listed(kResponseLevels, levelName) +
          ", stepped by 1/N octave (N from --octave-fraction) from " +
          frequencyName(kLowestFrequency) + " up to " + frequencyName(kHighestFrequency) +
          ". Frequencies from half the rate up are left out. A full-scale sine is 0 dBFS.",
      "Each point is rendered by a fresh instance of the plug-in, with its settings, in blocks "
      "of " +
          std::to_string(kMeasureBlock) + " frames at 32-bit: the sine runs " +
          seconds(kSettleSeconds) + " to settle, then the levels are measured over the next " +
          seconds(kMeasureSeconds) +
          ". The sine goes into the first two inputs, and the output's level is taken over its "
          "first two "
          "channels. A fresh instance per point makes every point independent of the others and of "
          "their "
          "order; each is made with the C library's generator reset, one at a time, and the "
          "renders run on "
          "--jobs threads, so a plug-in that draws from the generator only when it is made "
          "measures the same "
          "every time.",
      "Each curve's points go to a CSV table beside the picture, named as the picture with "
      "-static.csv and "
      "-response.csv for .png, with the columns frequency_hz, input_dbfs (the sine's level), "
      "input_rms_dbfs and "
      "output_rms_dbfs (as measured) and gain_db. The picture and its tables appear together or "
      "not at all. A "
      "line that lies on later ones is drawn wider by a border for each, so that lines that "
      "coincide all show. A "
      "plug-in whose output is not finite (NaN or infinite) fails the command, which names it, and "
      "nothing is written.",
  };
  std::string about;
  // The blank line goes in front of each paragraph but the first, so the text neither starts nor
  // ends with one.
  for (const std::string& paragraph : paragraphs)
    about += (about.empty() ? "" : "\n\n") + wrapped(paragraph, kHelpWidth);
  return about;
}

// What the command line fills in. The parser writes into these fields through references, and a
// field whose option is not given keeps the initial value set here.
struct MeasureOptions {
  std::string pluginPath;
  std::vector<std::string> settings;
  std::string picture;
  std::string size;
  // Taken from a default-made request, so leaving out --rate gives the rate the request itself
  // would have. The help reads the same field for its default.
  int32_t rate = pictures::MeasureRequest{}.sampleRate;
  pictures::MeasureGrid grid;
  int jobs = pictures::availableProcessors();
  bool quiet = false;
};

// Checks the request from cheap to costly: the size text first, then one load of the plug-in, then
// the renders. A UsageError thrown here ends in main with exit status 2 and a hint at --help.
int runMeasure(const MeasureOptions& options) {
  using Clock = std::chrono::steady_clock;
  pictures::CurvesRequest request;
  std::string error;
  // With no --size the request keeps its own default size. Otherwise parseSize stores the size in
  // the request, or gives the reason for a refusal in error.
  if (!options.size.empty() &&
      !pictures::parseSize(options.size, pictures::kCurvesSmallest, request.size, error))
    throw UsageError("--size " + error);
  {
    // This instance serves only to check the channels and to read the settings against the
    // plug-in. The inner block ends its life before makeCurves starts, so it does not stay loaded
    // beside the instances that render the points.
    std::unique_ptr<host::Plugin> plugin = loadPlugin(options.pluginPath);
    if (plugin->inputCount() < 1)
      throw Failure(options.pluginPath + ": the plug-in has no audio inputs to measure");
    if (plugin->outputCount() < 1)
      throw Failure(options.pluginPath + ": the plug-in has no outputs");
    // Has to run while the instance lives, since the settings are interpreted with its help.
    request.measure.settings = parseSettings(*plugin, options.settings);
  }
  request.measure.plugin = options.pluginPath;
  request.measure.sampleRate = options.rate;
  request.measure.grid = options.grid;
  request.measure.jobs = options.jobs;
  // The settings go along twice: parsed in request.measure.settings, and here as they were typed.
  request.settings = options.settings;
  request.picture = options.picture;

  // Empty until the first report, because the total that the bar needs is known only then.
  std::optional<ProgressBar> progress;
  const auto started = Clock::now();
  pictures::CurvesOutcome outcome;
  try {
    // The first report makes the bar, so the bar's delay counts from that report and not from the
    // start of the command. Should makeCurves throw, the bar's destructor wipes it before main
    // prints the error.
    outcome = pictures::makeCurves(request, [&](int64_t done, int64_t total) {
      if (!progress)
        progress.emplace(total, options.rate, !options.quiet && standardErrorIsTerminal());
      progress->update(done);
    });
  } catch (const pictures::RequestError& e) {
    throw UsageError(e.what());
  }
  // Wipes the bar before the note and the summary are printed, so that they start on a clean line.
  if (progress) progress->finish();
  const double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
  // Printed even with --quiet: the curves then lack something the user might expect to find in
  // them.
  if (!outcome.leftOut.empty())
    std::fprintf(stderr,
                 "tarnwick measure: note: at %d Hz these lie at or above half the rate and are "
                 "left out: %s\n",
                 static_cast<int>(options.rate), outcome.leftOut.c_str());
  if (!options.quiet) {
    // More threads than points would have nothing to do, so the summary gives the smaller number:
    // 16 jobs for 10 points are reported as 10 threads.
    const int threads = std::min<int>(options.jobs, static_cast<int>(outcome.points));
    std::printf("%s: %zu points at %d Hz in %s s on %d thread%s; tables %s and %s\n",
                options.picture.c_str(), outcome.points, static_cast<int>(options.rate),
                platform::fixedText(elapsed, 1).c_str(), threads, threads == 1 ? "" : "s",
                outcome.staticTable.c_str(), outcome.responseTable.c_str());
  }
  return kExitSuccess;
}

}  // namespace

// Registers the options and returns the function that main calls after the parse. The parser keeps
// references into the options object and writes to them after this function has returned, so the
// object is shared and the returned function keeps it alive.
CommandRun defineMeasure(CLI::App& command) {
  auto options = std::make_shared<MeasureOptions>();
  command.footer(measureAbout());
  addPluginOption(command, options->pluginPath);
  addSettingsOption(command, options->settings, "Applied to every instance before it starts.");
  command.add_option("-o,--output", options->picture, wrapped("the picture to write, a PNG file"))
      ->type_name("FILE.png")
      ->required()
      ->check(nonEmpty("a path"));
  // The default in the help is read from the field while the option is being defined, before a
  // parse can change it.
  command
      .add_option("--rate", options->rate,
                  wrapped("the sample rate in Hz, 8000 to 384000 (default " +
                          std::to_string(options->rate) + ")"))
      ->type_name("R")
      ->check(wholeNumber(8000, 384000));
  // Has no check of its own: runMeasure parses the text, and a bad size still ends as a usage
  // error.
  command
      .add_option("--size", options->size,
                  wrapped("the picture's width and height in pixels (default " +
                          pictures::sizeText(pictures::kCurvesSize) + ", at least " +
                          pictures::sizeText(pictures::kCurvesSmallest) + ")"))
      ->type_name("WxH");
  command
      .add_option("--level-step", options->grid.levelStep,
                  wrapped("dB between the static curve's levels, 1 to 60 (default " +
                          std::to_string(pictures::MeasureGrid{}.levelStep) + ")"))
      ->type_name("DB")
      ->check(wholeNumber(1, 60));
  command
      .add_option("--octave-fraction", options->grid.octaveFraction,
                  wrapped("the response's steps are 1/N octave, N from 1 to 24 (default " +
                          std::to_string(pictures::MeasureGrid{}.octaveFraction) + ")"))
      ->type_name("N")
      ->check(wholeNumber(1, 24));
  command
      .add_option(
          "--jobs", options->jobs,
          wrapped("renders at once, 1 to 256 (default: as many as the processors the tool may "
                  "run on)"))
      ->type_name("N")
      ->check(wholeNumber(1, 256));
  command.add_flag("--quiet", options->quiet, wrapped("no progress bar and no summary line"));
  return [options] { return runMeasure(*options); };
}

}  // namespace tarnwick::tools
