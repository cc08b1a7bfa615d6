/*
 * Prints a line per check while counting the outcomes, then a summary. add and summary flush the
 * buffered output at once; stop writes the same kind of lines through rawWrite alone and ends the
 * process. The constructor and add fill the static texts and counts that stop reads, so a Report
 * has to exist before stop can name the subject and seed.
 */
#include "validator/report.h"

#include <atomic>
#include <cinttypes>
#include <cstdio>

#include "validator/platform.h"

namespace tarnwick::validator {
namespace {

char gSubject[256];
char gSeedText[32];
std::atomic<int> gPassed{0}, gFailed{0}, gSkipped{0};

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

}  // namespace

Report::Report(const std::string& subject, uint64_t seed) {
  // A subject longer than 255 bytes is cut off.
  std::snprintf(gSubject, sizeof gSubject, "%s", subject.c_str());
  std::snprintf(gSeedText, sizeof gSeedText, "%" PRIu64, seed);
}

void Report::add(const std::string& name, const Outcome& outcome) {
  const char* word = outcome.kind == Outcome::Pass ? "PASS" : outcome.kind == Outcome::Fail ? "FAIL" : "SKIP";
  (outcome.kind == Outcome::Pass ? gPassed : outcome.kind == Outcome::Fail ? gFailed : gSkipped)++;
  std::printf("%s  %s%s%s\n", word, name.c_str(), outcome.text.empty() ? "" : ": ",
              outcome.text.c_str());
  // Nothing may wait in the buffer if the next check brings the process down.
  std::fflush(stdout);
}

int Report::failed() const { return gFailed; }

void Report::summary() {
  std::printf("%s: %d checks, %d passed, %d failed, %d skipped (seed %s)\n", gSubject,
              gPassed + gFailed + gSkipped, gPassed.load(), gFailed.load(), gSkipped.load(),
              gSeedText);
  std::fflush(stdout);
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
  // Counted before the totals, so they include the stopped check: 5 passed and 1 skipped give 7
  // checks, 1 failed.
  ++gFailed;
  rawWrite(gSubject);
  rawWrite(": ");
  rawCount(gPassed + gFailed + gSkipped);
  rawWrite(" checks, ");
  rawCount(gPassed);
  rawWrite(" passed, ");
  rawCount(gFailed);
  rawWrite(" failed, ");
  rawCount(gSkipped);
  rawWrite(" skipped (seed ");
  rawWrite(gSeedText);
  rawWrite("); validation stopped\n");
  platform::endProcess(1);
}

}  // namespace tarnwick::validator
