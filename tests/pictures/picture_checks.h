#pragma once
// What the pictures' tests read back and check: a PNG's pixels through
// cairo, where a line's colour lies in a pixel column, the CSV tables beside
// it, and a refusal that leaves a folder as it was.

#include <cairo.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pictures/chart.h"
#include "tests/tools/tool_runner.h"

namespace tarnwick::testing {

class Png {
 public:
  explicit Png(const std::filesystem::path& path)
      : surface_(cairo_image_surface_create_from_png(path.string().c_str())) {}
  ~Png() { cairo_surface_destroy(surface_); }
  Png(const Png&) = delete;
  Png& operator=(const Png&) = delete;

  bool decoded() const { return cairo_surface_status(surface_) == CAIRO_STATUS_SUCCESS; }
  int width() const { return cairo_image_surface_get_width(surface_); }
  int height() const { return cairo_image_surface_get_height(surface_); }

  pictures::Colour at(int x, int y) const {
    const unsigned char* row =
        cairo_image_surface_get_data(surface_) + y * cairo_image_surface_get_stride(surface_);
    const uint32_t pixel = reinterpret_cast<const uint32_t*>(row)[x];
    return {uint8_t(pixel >> 16), uint8_t(pixel >> 8), uint8_t(pixel)};
  }

  // The middle, in pixel coordinates, of the pixels in column x from row
  // top to row bottom whose colour is within tolerance of colour (a line's
  // anti-aliased edge blends it with what lies under it); NaN if none is.
  double middleOf(pictures::Colour colour, int x, double top, double bottom,
                  int tolerance = 40) const {
    double sum = 0;
    int count = 0;
    for (int y = static_cast<int>(std::ceil(top)); y < static_cast<int>(bottom) && y < height();
         ++y) {
      if (!near(at(x, y), colour, tolerance)) continue;
      sum += y + 0.5;
      ++count;
    }
    return count ? sum / count : NAN;
  }
  // The top edge of the first pixel of exactly that colour in column x from row top down.
  double topOf(pictures::Colour colour, int x, double top, double bottom) const {
    for (int y = static_cast<int>(std::ceil(top)); y < static_cast<int>(bottom) && y < height();
         ++y)
      if (at(x, y) == colour) return y;
    return NAN;
  }

 private:
  static bool near(pictures::Colour a, pictures::Colour b, int tolerance) {
    return std::abs(a.red - b.red) <= tolerance && std::abs(a.green - b.green) <= tolerance &&
           std::abs(a.blue - b.blue) <= tolerance;
  }
  cairo_surface_t* surface_;
};

// A CSV table: its header's names and its rows' cells; an empty cell reads
// as NaN, "-inf" as minus infinity.
struct Table {
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> rows;

  explicit Table(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::string line;
    for (bool header = true; std::getline(in, line); header = false) {
      std::vector<std::string> cells;
      std::stringstream split(line);
      for (std::string cell; std::getline(split, cell, ',');) cells.push_back(cell);
      if (!line.empty() && line.back() == ',') cells.emplace_back();
      (header ? columns : rows.emplace_back()) = cells;
    }
  }
  size_t column(const std::string& name) const {
    for (size_t i = 0; i < columns.size(); ++i)
      if (columns[i] == name) return i;
    throw std::runtime_error("no column " + name);
  }
  double value(size_t row, const std::string& name) const {
    const std::string& cell = rows.at(row).at(column(name));
    return cell.empty() ? NAN : std::strtod(cell.c_str(), nullptr);
  }
  std::vector<double> values(const std::string& name) const {
    std::vector<double> all;
    for (size_t r = 0; r < rows.size(); ++r) all.push_back(value(r, name));
    return all;
  }
};

// Runs the tool with args, in which "@" stands for the folder, and expects
// the exit status, message in what it printed on standard error (with "@"
// placed too), and the folder's files as they were.
inline void expectRefusal(const ScratchFolder& dir, const std::vector<std::string>& args,
                          int exitCode, const std::string& message) {
  auto placed = [&](std::string text) {
    for (size_t at; (at = text.find('@')) != std::string::npos;)
      text.replace(at, 1, dir.path().string());
    return text;
  };
  const std::vector<std::string> before = dir.files();
  std::vector<std::string> placedArgs;
  for (const std::string& a : args) placedArgs.push_back(placed(a));
  const ToolRun run = runTool(placedArgs);
  EXPECT_EQ(run.exitCode, exitCode) << run.err;
  EXPECT_NE(run.err.find(placed(message)), std::string::npos) << run.err;
  EXPECT_EQ(dir.files(), before);
}

}  // namespace tarnwick::testing
