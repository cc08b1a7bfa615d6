#pragma once
// The plug-ins of tests/plot_fixtures and what each does to a sample, for
// the tests to work out what their pictures must show.

#include <cmath>
#include <string>

namespace tarnwick::testing {

struct PictureFixture {
  const char* name;
  std::string file;  // beside the test program
  float (*transfer)(float);
};

inline const PictureFixture kPictureFixtures[] = {
    {"pass", "picture_pass.so", [](float x) { return x; }},
    {"minus 6 dB", "picture_minus6db.so",
     [](float x) { return x * static_cast<float>(std::pow(10.0, -6.0 / 20.0)); }},
    {"clip at -12 dBFS", "picture_clip12.so",
     [](float x) {
       const float ceiling = static_cast<float>(std::pow(10.0, -12.0 / 20.0));
       return x > ceiling ? ceiling : x < -ceiling ? -ceiling : x;
     }},
};

}  // namespace tarnwick::testing
