#include "validator/report.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include <nlohmann/json.hpp>

#include "report/visible_text.h"
#include "validator/platform.h"

namespace tarnwick::validator {
namespace {

// What the stop path reads, set up beforehand so that it needs no allocator.
const Results* gResults = nullptr;
char gSeedText[32];
int gDocument = -1;  // the stop document's descriptor; -1: none is kept
// The stop document of the running check, but for its reason, which only the
// crash or the hang gives, and the step it was at, escaped for JSON.
std::string gStopHead, gStopTail;
char gStepJson[2048];
// Stands for the reason while the stop document is made.
constexpr char kReasonMark[] = "\x01reason\x01";

// A count, written without the C library's formatting.
void rawCount(int count) {
  // Room for the ten digits of the largest 32-bit value and the closing zero byte. Digits are
  // filled in from the end: 507 gives 7, 0, then 5, and a count of 0 still gives one digit.
  char digits[16];
  int i = sizeof digits - 1;
  digits[i] = '\0';
  unsigned u = static_cast<unsigned>(count);
  do {
    digits[--i] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u > 0);
  platform::rawWrite(digits + i);
}

void documentWrite(const char* text) { platform::rawWriteTo(gDocument, text, std::strlen(text)); }

// The reasons a stop gives are the validator's own ASCII texts; what JSON
// must escape in them is escaped all the same.
void documentWriteEscaped(const char* text) {
  for (; *text; ++text) {
    const unsigned char c = static_cast<unsigned char>(*text);
    if (c == '"' || c == '\\') {
      const char escaped[3] = {'\\', static_cast<char>(c), '\0'};
      documentWrite(escaped);
    } else if (c < 0x20 || c >= 0x80) {
      documentWrite("?");
    } else {
      const char plain[2] = {static_cast<char>(c), '\0'};
      documentWrite(plain);
    }
  }
}

}  // namespace

Report::Report(Results results) : results_(std::move(results)) {
  gResults = &results_;
  std::snprintf(gSeedText, sizeof gSeedText, "%" PRIu64, results_.seed);
}

void Report::keepStopDocument(int descriptor, const std::string& tool) {
  gDocument = descriptor;
  tool_ = tool;
}

void Report::begin(const std::string& name) {
  gStepJson[0] = '\0';
  if (gDocument < 0) return;
  Results stopped = results_;
  stopped.checks.push_back({name, Outcome::fail(kReasonMark), std::nullopt});
  stopped.stopped = true;
  const std::string text = report::documentText(resultsJson(stopped, tool_));
  // The mark is the document's last text: only numbers and a flag follow it.
  const std::string mark = report::Json(kReasonMark).dump();
  const std::string inner = mark.substr(1, mark.size() - 2);
  const size_t at = text.rfind(inner);
  gStopHead = text.substr(0, at);
  gStopTail = text.substr(at + inner.size());
}

void Report::add(const std::string& name, const Outcome& outcome, double seconds) {
  results_.checks.push_back({name, outcome, seconds});
  printLine(results_.checks.back());
}

void Report::addStopped(const std::string& name, const Outcome& outcome) {
  results_.checks.push_back({name, outcome, std::nullopt});
  results_.stopped = true;
  printLine(results_.checks.back());
}

void Report::printLine(const CheckResult& check) {
  const Outcome& outcome = check.outcome;
  const char* word = outcome.kind == Outcome::Pass   ? "PASS"
                     : outcome.kind == Outcome::Fail ? "FAIL"
                     : outcome.kind == Outcome::Warn ? "WARN"
                                                     : "SKIP";
  // The plug-in's texts among them, shown so that a terminal takes none of
  // them for a command.
  std::printf("%s  %s%s%s\n", word, report::visibleText(check.name).c_str(),
              outcome.text.empty() ? "" : ": ", report::visibleText(outcome.text).c_str());
  // Nothing may wait in the buffer if the next check brings the process down.
  std::fflush(stdout);
}

void Report::summary() {
  const size_t checks = results_.checks.size();
  const int warnings = results_.count(Outcome::Warn);
  std::printf("%s: %zu %s, %d passed, %d failed, %d skipped, %d %s (seed %s)%s\n",
              results_.path.c_str(), checks, checks == 1 ? "check" : "checks",
              results_.count(Outcome::Pass), results_.count(Outcome::Fail),
              results_.count(Outcome::Skip), warnings, warnings == 1 ? "warning" : "warnings",
              gSeedText, results_.stopped ? "; validation stopped" : "");
  std::fflush(stdout);
}

void Report::noteStep(const std::string& step) {
  if (gDocument < 0) return;
  // Short enough for the storage however the escapes grow it.
  const std::string text = report::Json(step.substr(0, 250))
                               .dump(-1, ' ', false, report::Json::error_handler_t::replace);
  std::snprintf(gStepJson, sizeof gStepJson, "%s", text.substr(1, text.size() - 2).c_str());
}

void Report::stop(const char* check, const char* reason, const char* step) {
  using platform::rawWrite;
  rawWrite("FAIL  ");
  rawWrite(check);
  rawWrite(": ");
  rawWrite(reason);
  if (step[0] != '\0') {
    rawWrite(" (at: ");
    rawWrite(step);
    rawWrite(")");
  }
  rawWrite("\n");
  const int passed = gResults->count(Outcome::Pass), failed = gResults->count(Outcome::Fail) + 1,
            skipped = gResults->count(Outcome::Skip), warnings = gResults->count(Outcome::Warn);
  rawWrite(gResults->path.c_str());
  rawWrite(": ");
  rawCount(passed + failed + skipped + warnings);
  rawWrite(passed + failed + skipped + warnings == 1 ? " check, " : " checks, ");
  rawCount(passed);
  rawWrite(" passed, ");
  rawCount(failed);
  rawWrite(" failed, ");
  rawCount(skipped);
  rawWrite(" skipped, ");
  rawCount(warnings);
  rawWrite(warnings == 1 ? " warning (seed " : " warnings (seed ");
  rawWrite(gSeedText);
  rawWrite("); validation stopped\n");
  if (gDocument >= 0 && !gStopHead.empty()) {
    documentWrite(gStopHead.c_str());
    documentWriteEscaped(reason);
    if (gStepJson[0] != '\0') {
      documentWrite(" (at: ");
      documentWrite(gStepJson);
      documentWrite(")");
    }
    documentWrite(gStopTail.c_str());
  }
  platform::endProcess(1);
}

}  // namespace tarnwick::validator
