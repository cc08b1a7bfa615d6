#pragma once
// What the pictures are drawn with: picture sizes, axes that map values to
// pixels (linear or logarithmic, with round ticks), panels, and a canvas on
// cairo that draws frames, grids, labels, lines, bands and legends and gives
// the picture as PNG bytes.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace tarnwick::pictures {

struct Size {
  int width = 0;
  int height = 0;
};

// The longest side a picture may have, in pixels: no more memory than a
// large screen's picture takes.
inline constexpr int kMaxSide = 4000;

// "WxH", e.g. "1200x800", from smallest (what a picture needs for its
// labels) up to kMaxSide; false, with the reason.
bool parseSize(const std::string& text, Size smallest, Size& size, std::string& error);
// The size as parseSize takes it.
std::string sizeText(Size size);

// An opaque colour, in the 8-bit values the PNG holds.
struct Colour {
  uint8_t red, green, blue;
  bool operator==(const Colour& o) const {
    return red == o.red && green == o.green && blue == o.blue;
  }
};

// The palette every picture shares: the series colours in the order a
// panel's lines are drawn, and the colours of the frame around them.
inline constexpr Colour kSeriesColours[] = {
    {31, 119, 180}, {255, 127, 14}, {44, 160, 44}, {214, 39, 40}};
inline constexpr Colour kBackground{255, 255, 255};
inline constexpr Colour kInk{40, 40, 40};
inline constexpr Colour kGrid{225, 225, 225};
inline constexpr Colour kReference{150, 150, 150};

struct Rect {
  double left = 0, top = 0, width = 0, height = 0;
  double right() const { return left + width; }
  double bottom() const { return top + height; }
};

// Values from low to high on a stretch of pixels: the x axis from a panel's
// left edge to its right, the y axis from its bottom edge up to its top.
class Axis {
 public:
  enum class Scale { Linear, Logarithmic };
  Axis() = default;
  Axis(double low, double high, Scale scale = Scale::Linear)
      : low_(low), high_(high), scale_(scale) {}

  void place(double pixelAtLow, double pixelAtHigh) {
    pixelAtLow_ = pixelAtLow;
    pixelAtHigh_ = pixelAtHigh;
  }
  double low() const { return low_; }
  double high() const { return high_; }
  // The pixel coordinate of value (outside the stretch for values outside
  // the axis).
  double pixel(double value) const;
  // The values that get a grid line and a label: round steps of 1, 2 or 5
  // times a power of ten, or on a logarithmic axis 1, 2 and 5 of each decade.
  std::vector<double> ticks() const;
  // A tick's label: plain decimals, or "1k" and "20k" on a logarithmic axis.
  std::string label(double value) const;

 private:
  double low_ = 0, high_ = 1;
  Scale scale_ = Scale::Linear;
  double pixelAtLow_ = 0, pixelAtHigh_ = 1;
};

// A linear axis over the values from lowest to highest with some room about
// them, widened to at least minimumSpan and ending on round ticks. Values
// that are not finite are left out; with none left, the axis spans
// fallbackLow to fallbackHigh.
Axis roundAxis(const std::vector<double>& values, double minimumSpan, double fallbackLow,
               double fallbackHigh);

// Where a chart is drawn, and its axes placed on it.
struct Panel {
  Rect area;
  Axis x, y;
  // Sets the area and places both axes on it.
  void place(const Rect& r);
};

// A point of a line; a point whose y is not finite breaks the line.
struct Point {
  double x, y;
};

// One picture being drawn, white at first.
class Canvas {
 public:
  explicit Canvas(Size size);
  ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  // Text with its top left corner at x, y (centred on x when centred), or
  // turned to read upwards with its middle at x, y.
  void text(const std::string& words, double x, double y, double size, bool centred = false,
            bool bold = false);
  void upwardText(const std::string& words, double x, double y, double size);
  double textWidth(const std::string& words, double size, bool bold = false);

  // The panel's grid at the ticks of both axes and its frame; tick labels on
  // the x axis only if xLabels, and the axis titles when given.
  void grid(const Panel& panel, bool xLabels, const std::string& xTitle, const std::string& yTitle);
  // A line through the points, clipped to the panel; dashed for references.
  void line(const Panel& panel, const std::vector<Point>& points, Colour colour, double width,
            bool dashed = false);
  void markers(const Panel& panel, const std::vector<Point>& points, Colour colour, double radius);
  // A filled band from low to high in the pixel column at x, at least one
  // pixel high, clipped to the panel.
  void column(const Panel& panel, int x, double low, double high, Colour colour);

  // A row of legend entries, each a swatch (a line, or a filled box when
  // filled) and its words, starting at x, y; returns where the row ends.
  struct LegendEntry {
    Colour colour;
    bool filled;
    std::string words;
  };
  double legend(const std::vector<LegendEntry>& entries, double x, double y, double size);
  // How wide that row is.
  double legendWidth(const std::vector<LegendEntry>& entries, double size);

  // The picture so far as a PNG file's bytes; throws std::runtime_error if
  // cairo cannot encode it.
  std::vector<uint8_t> png();

 private:
  void setColour(Colour c);
  // Saves the drawing state and draws only within the panel until restored.
  void clipTo(const Panel& panel);
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
};

// words as they fit in width pixels at the given size: whole if they fit,
// else with their middle given up for an ellipsis (file names keep both
// their folder's start and their own name).
std::string fitted(Canvas& canvas, const std::string& words, double width, double size,
                   bool bold = false);

}  // namespace tarnwick::pictures
