/*
 * Maps values to pixels and draws charts from them on a cairo surface, which ends up as PNG bytes.
 * An Axis holds a value range and must be placed on its pixels before pixel() is of use; on a
 * linear axis the ticks and labels depend on the placed length too. Canvas calls paint over one
 * another in call order, so a grid belongs before the lines that cross it. Each drawing call saves
 * and restores cairo's state, so the next starts from the font, caps and joins that the
 * constructor set.
 */
#include "pictures/chart.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "platform/decimal_text.h"

namespace tarnwick::pictures {

namespace {

std::atomic<int> liveCanvases{0};

// A legend entry's swatch and the room after it.
double swatchWidth(const Canvas::LegendEntry& e, double size) {
  return size * (e.filled ? 1.3 : 1.9);
}

constexpr double kPi = 3.14159265358979323846;
constexpr const char* kFontFamily = "sans-serif";
constexpr double kLabelSize = 12.0;
constexpr double kTitleSize = 13.0;
// Tick labels at least this many pixels apart.
constexpr double kTickSpacing = 48.0;

// The round step, 1, 2 or 5 times a power of ten, that is at least raw.
double roundStep(double raw) {
  // raw must be above zero for its logarithm. For 37 the power is 10, and 50 is the first
  // candidate to reach it; for 70 it is 100.
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  // The tolerance keeps a raw that rounding left a hair above a round step from jumping to the
  // next one.
  for (double m : {1.0, 2.0, 5.0, 10.0})
    if (m * power >= raw * (1.0 - 1e-9)) return m * power;
  return 10.0 * power;
}

// How many decimals a tick step needs to be shown exactly.
int decimalsFor(double step) {
  // A step of 0.25 gives 2, since 25 is the first whole number on the way; 20 gives 0. Six is the
  // limit.
  int decimals = 0;
  while (decimals < 6 && std::fabs(step * std::pow(10.0, decimals) -
                                   std::round(step * std::pow(10.0, decimals))) > 1e-6)
    ++decimals;
  return decimals;
}

}  // namespace

// size is written only on success and error only on failure.
bool parseSize(const std::string& text, Size smallest, Size& size, std::string& error) {
  const size_t x = text.find_first_of("xX");
  auto side = [&](const std::string& digits, int& value) {
    // Digits only, so no sign or space passes, and at most six of them, so that atoi cannot
    // overflow. A second x, as in "12x8x2", fails here as well.
    if (digits.empty() || digits.size() > 6 ||
        digits.find_first_not_of("0123456789") != std::string::npos)
      return false;
    value = std::atoi(digits.c_str());
    return true;
  };
  Size parsed;
  if (x == std::string::npos || !side(text.substr(0, x), parsed.width) ||
      !side(text.substr(x + 1), parsed.height)) {
    error = "takes WIDTHxHEIGHT in pixels, such as 1200x800, not '" + text + "'";
    return false;
  }
  if (parsed.width < smallest.width || parsed.height < smallest.height || parsed.width > kMaxSide ||
      parsed.height > kMaxSide) {
    error = "takes a width from " + std::to_string(smallest.width) + " and a height from " +
            std::to_string(smallest.height) + " up to " + std::to_string(kMaxSide) +
            " pixels, not '" + text + "'";
    return false;
  }
  size = parsed;
  return true;
}

std::string sizeText(Size size) {
  return std::to_string(size.width) + "x" + std::to_string(size.height);
}

double Axis::pixel(double value) const {
  double fraction;
  // Equal ratios take equal lengths: on an axis from 1 to 100, the value 10 lies at 0.5. Both ends
  // and the value must be above zero.
  if (scale_ == Scale::Logarithmic)
    fraction = std::log(value / low_) / std::log(high_ / low_);
  else
    fraction = (value - low_) / (high_ - low_);
  // On a y axis pixelAtHigh_ is the smaller number, so the difference is negative and larger
  // values lie higher up.
  return pixelAtLow_ + fraction * (pixelAtHigh_ - pixelAtLow_);
}

std::vector<double> Axis::ticks() const {
  std::vector<double> ticks;
  if (scale_ == Scale::Logarithmic) {
    // Starts at the decade at or below the low end, which must be above zero: from 20 that is 10,
    // whose own tick is dropped while 20 and 50 are kept. The tolerances keep ticks that fall on
    // the ends.
    for (double decade = std::pow(10.0, std::floor(std::log10(low_))); decade <= high_;
         decade *= 10.0)
      for (double m : {1.0, 2.0, 5.0})
        if (m * decade >= low_ * (1 - 1e-9) && m * decade <= high_ * (1 + 1e-9))
          ticks.push_back(m * decade);
    return ticks;
  }
  const double pixels = std::fabs(pixelAtHigh_ - pixelAtLow_);
  // 300 pixels allow 6 steps; over a range of 10 that is 1.67 each, rounded up to 2, so labels
  // stand 60 pixels apart. Rounding up keeps the spacing, except on an axis too short for two
  // steps.
  const double count = std::max(2.0, std::floor(pixels / kTickSpacing));
  const double step = roundStep((high_ - low_) / count);
  // Ticks are whole multiples of step, not a running sum, so that rounding errors don't build up
  // along the axis.
  for (double k = std::ceil(low_ / step - 1e-9); k * step <= high_ + step * 1e-9; k += 1.0)
    ticks.push_back(k * step == 0.0 ? 0.0 : k * step);  // no "-0"
  return ticks;
}

std::string Axis::label(double value) const {
  if (scale_ == Scale::Logarithmic)
    return value >= 1000.0 ? platform::generalText(value / 1000.0) + "k"
                           : platform::generalText(value);
  // The decimals come from the tick step, not from the value, so that all labels of an axis agree:
  // with a step of 0.5, both 1 and 1.5 get one decimal.
  const std::vector<double> all = ticks();
  const double step = all.size() > 1 ? all[1] - all[0] : 1.0;
  return platform::fixedText(value, decimalsFor(step));
}

Axis roundAxis(const std::vector<double>& values, double minimumSpan, double fallbackLow,
               double fallbackHigh) {
  // Starting inverted, the range stays so if no value is finite, and the check after the loop then
  // picks the fallback.
  double low = INFINITY, high = -INFINITY;
  for (double v : values) {
    if (!std::isfinite(v)) continue;
    low = std::min(low, v);
    high = std::max(high, v);
  }
  if (!(low <= high)) return Axis(fallbackLow, fallbackHigh);
  // Also covers values that are all equal, whose span of zero would give no usable step;
  // minimumSpan must be above zero for that.
  if (high - low < minimumSpan) {
    const double middle = (low + high) / 2;
    low = middle - minimumSpan / 2;
    high = middle + minimumSpan / 2;
  }
  // Three values of 3 with a minimumSpan of 2 give 2 to 4, then 1.9 to 4.1 with the room. The step
  // is 0.5, and the axis runs from 1.5 to 4.5.
  const double room = 0.05 * (high - low);
  low -= room;
  high += room;
  const double step = roundStep((high - low) / 6);
  return Axis(std::floor(low / step) * step, std::ceil(high / step) * step);
}

void Panel::place(const Rect& r) {
  area = r;
  x.place(r.left, r.right());
  // Pixel rows count downwards, so the low end goes to the bottom edge.
  y.place(r.bottom(), r.top);
}

Canvas::Canvas(Size size) {
  ++liveCanvases;
  surface_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, size.width, size.height);
  cr_ = cairo_create(surface_);
  // A context made on a failed surface carries the surface's error, so this one check covers both
  // calls.
  if (cairo_status(cr_) != CAIRO_STATUS_SUCCESS) {
    const std::string reason = cairo_status_to_string(cairo_status(cr_));
    // The destructor does not run for a constructor that throws, so both objects and the count are
    // given back here.
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
    --liveCanvases;
    throw std::runtime_error("cannot draw a picture of " + std::to_string(size.width) + "x" +
                             std::to_string(size.height) + " pixels: " + reason);
  }
  // A new image surface starts out black.
  setColour(kBackground);
  cairo_paint(cr_);
  cairo_select_font_face(cr_, kFontFamily, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_line_join(cr_, CAIRO_LINE_JOIN_ROUND);
  cairo_set_line_cap(cr_, CAIRO_LINE_CAP_ROUND);
}

Canvas::~Canvas() {
  cairo_destroy(cr_);
  cairo_surface_destroy(surface_);
  // Cairo and fontconfig keep the fonts they found for the life of the
  // process; the last picture gives them back, so that a leak checker sees
  // none of ours.
  if (--liveCanvases == 0) {
    // Cairo goes first, because its cached fonts still hold fontconfig objects.
    cairo_debug_reset_static_data();
    FcFini();
  }
}

void Canvas::clipTo(const Panel& panel) {
  // This save stays open: the caller must end with cairo_restore, which is also what lifts the
  // clip.
  cairo_save(cr_);
  cairo_rectangle(cr_, panel.area.left, panel.area.top, panel.area.width, panel.area.height);
  cairo_clip(cr_);
}

void Canvas::setColour(Colour c) {
  cairo_set_source_rgb(cr_, c.red / 255.0, c.green / 255.0, c.blue / 255.0);
}

void Canvas::text(const std::string& words, double x, double y, double size, bool centred,
                  bool bold) {
  cairo_save(cr_);
  cairo_select_font_face(cr_, kFontFamily, CAIRO_FONT_SLANT_NORMAL,
                         bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr_, size);
  cairo_font_extents_t font;
  cairo_font_extents(cr_, &font);
  cairo_text_extents_t extents;
  cairo_text_extents(cr_, words.c_str(), &extents);
  setColour(kInk);
  // Cairo places text by its baseline, so the ascent is added to make y the top.
  cairo_move_to(cr_, centred ? x - extents.x_advance / 2 : x, y + font.ascent);
  cairo_show_text(cr_, words.c_str());
  cairo_restore(cr_);
}

void Canvas::upwardText(const std::string& words, double x, double y, double size) {
  cairo_save(cr_);
  cairo_set_font_size(cr_, size);
  cairo_text_extents_t extents;
  cairo_text_extents(cr_, words.c_str(), &extents);
  cairo_font_extents_t font;
  cairo_font_extents(cr_, &font);
  setColour(kInk);
  cairo_translate(cr_, x, y);
  // After the turn, the text's own x runs up the picture: words 100 pixels long start 50 below the
  // point and end 50 above it.
  cairo_rotate(cr_, -kPi / 2);
  cairo_move_to(cr_, -extents.x_advance / 2, font.ascent / 2);
  cairo_show_text(cr_, words.c_str());
  cairo_restore(cr_);
}

double Canvas::textWidth(const std::string& words, double size, bool bold) {
  cairo_save(cr_);
  // The face and size must match those text() uses, or centring and fitting would go by the wrong
  // width.
  if (bold)
    cairo_select_font_face(cr_, kFontFamily, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr_, size);
  cairo_text_extents_t extents;
  cairo_text_extents(cr_, words.c_str(), &extents);
  cairo_restore(cr_);
  return extents.x_advance;
}

void Canvas::grid(const Panel& panel, bool xLabels, const std::string& xTitle,
                  const std::string& yTitle) {
  const Rect& a = panel.area;
  cairo_save(cr_);
  cairo_set_line_width(cr_, 1.0);
  // Butt ends stop the grid lines at the area's edge; the canvas's round caps would reach past it.
  cairo_set_line_cap(cr_, CAIRO_LINE_CAP_BUTT);
  setColour(kGrid);
  for (double t : panel.x.ticks()) {
    // A line one pixel wide centred on a half fills exactly one pixel column: 100.3 becomes 100.5,
    // covering 100 to 101. Otherwise it would blur over two.
    const double x = std::floor(panel.x.pixel(t)) + 0.5;
    cairo_move_to(cr_, x, a.top);
    cairo_line_to(cr_, x, a.bottom());
  }
  for (double t : panel.y.ticks()) {
    const double y = std::floor(panel.y.pixel(t)) + 0.5;
    cairo_move_to(cr_, a.left, y);
    cairo_line_to(cr_, a.right(), y);
  }
  cairo_stroke(cr_);
  // The frame lies just outside the area, so that it hides nothing drawn in it.
  setColour(kInk);
  cairo_rectangle(cr_, a.left - 0.5, a.top - 0.5, a.width + 1, a.height + 1);
  cairo_stroke(cr_);
  cairo_restore(cr_);

  // The widest label decides how far left the y title goes, so the labels are drawn before it.
  double widest = 0;
  for (double t : panel.y.ticks()) {
    const std::string words = panel.y.label(t);
    const double width = textWidth(words, kLabelSize);
    widest = std::max(widest, width);
    text(words, a.left - 6 - width, panel.y.pixel(t) - kLabelSize * 0.6, kLabelSize);
  }
  if (xLabels)
    for (double t : panel.x.ticks())
      text(panel.x.label(t), panel.x.pixel(t), a.bottom() + 5, kLabelSize, true);
  if (!xTitle.empty()) text(xTitle, a.left + a.width / 2, a.bottom() + 24, kTitleSize, true);
  if (!yTitle.empty()) upwardText(yTitle, a.left - 16 - widest, a.top + a.height / 2, kTitleSize);
}

void Canvas::line(const Panel& panel, const std::vector<Point>& points, Colour colour, double width,
                  bool dashed) {
  clipTo(panel);
  setColour(colour);
  cairo_set_line_width(cr_, width);
  if (dashed) {
    const double dashes[] = {6.0, 4.0};
    cairo_set_dash(cr_, dashes, 2, 0.0);
  }
  // False means that the next finite point starts a new stretch, so no line bridges a gap. A lone
  // point between two gaps leaves no mark.
  bool drawing = false;
  for (const Point& p : points) {
    if (!std::isfinite(p.y) || !std::isfinite(p.x)) {
      drawing = false;
      continue;
    }
    const double x = panel.x.pixel(p.x), y = panel.y.pixel(p.y);
    if (drawing)
      cairo_line_to(cr_, x, y);
    else
      cairo_move_to(cr_, x, y);
    drawing = true;
  }
  cairo_stroke(cr_);
  cairo_restore(cr_);
}

void Canvas::markers(const Panel& panel, const std::vector<Point>& points, Colour colour,
                     double radius) {
  clipTo(panel);
  setColour(colour);
  for (const Point& p : points) {
    if (!std::isfinite(p.y) || !std::isfinite(p.x)) continue;
    // Without a new sub-path, cairo would join each circle to the one before, and the fill would
    // cover the space between.
    cairo_new_sub_path(cr_);
    cairo_arc(cr_, panel.x.pixel(p.x), panel.y.pixel(p.y), radius, 0, 2 * kPi);
  }
  cairo_fill(cr_);
  cairo_restore(cr_);
}

void Canvas::column(const Panel& panel, int x, double low, double high, Colour colour) {
  double top = panel.y.pixel(high), bottom = panel.y.pixel(low);
  // A band from 40.2 to 40.6 becomes 39.9 to 40.9, so that a flat stretch still shows. This comes
  // before the clipping, which may thin it again.
  if (bottom - top < 1.0) {
    const double middle = (top + bottom) / 2;
    top = middle - 0.5;
    bottom = middle + 0.5;
  }
  top = std::max(top, panel.area.top);
  bottom = std::min(bottom, panel.area.bottom());
  // Nothing is left of a band wholly above or below the panel. Only the height is clipped here; x
  // is drawn as given.
  if (bottom <= top) return;
  cairo_save(cr_);
  // Hard edges let neighbouring columns meet without pale seams.
  cairo_set_antialias(cr_, CAIRO_ANTIALIAS_NONE);
  setColour(colour);
  cairo_rectangle(cr_, x, top, 1.0, bottom - top);
  cairo_fill(cr_);
  cairo_restore(cr_);
}

double Canvas::legend(const std::vector<LegendEntry>& entries, double x, double y, double size) {
  for (const LegendEntry& e : entries) {
    cairo_save(cr_);
    setColour(e.colour);
    if (e.filled) {
      cairo_rectangle(cr_, x, y + size * 0.15, size * 0.9, size * 0.9);
      cairo_fill(cr_);
    } else {
      cairo_set_line_width(cr_, 3.0);
      cairo_move_to(cr_, x, y + size * 0.6);
      cairo_line_to(cr_, x + size * 1.4, y + size * 0.6);
      cairo_stroke(cr_);
    }
    cairo_restore(cr_);
    text(e.words, x + swatchWidth(e, size), y, size);
    // Stepping by legendWidth keeps the two in agreement: the row ends at x plus the width of all
    // entries, including the space after the last.
    x += legendWidth({e}, size);
  }
  return x;
}

double Canvas::legendWidth(const std::vector<LegendEntry>& entries, double size) {
  double width = 0;
  for (const LegendEntry& e : entries)
    width += swatchWidth(e, size) + textWidth(e.words, size) + size * 1.5;
  return width;
}

// Finishes any pending drawing before the pixels are read.
std::vector<uint8_t> Canvas::png() {
  cairo_surface_flush(surface_);
  std::vector<uint8_t> bytes;
  const cairo_status_t status = cairo_surface_write_to_png_stream(
      surface_,
      [](void* closure, const unsigned char* data, unsigned int length) {
        // Cairo hands over the file in pieces, each appended to bytes through the closure pointer.
        auto* out = static_cast<std::vector<uint8_t>*>(closure);
        out->insert(out->end(), data, data + length);
        return CAIRO_STATUS_SUCCESS;
      },
      &bytes);
  if (status != CAIRO_STATUS_SUCCESS)
    throw std::runtime_error(std::string("cannot encode the picture as PNG: ") +
                             cairo_status_to_string(status));
  return bytes;
}

std::string fitted(Canvas& canvas, const std::string& words, double width, double size, bool bold) {
  if (canvas.textWidth(words, size, bold) <= width) return words;
  // Cut only between characters: a UTF-8 continuation byte stays with its start.
  auto isStart = [&](size_t i) {
    return i >= words.size() || (static_cast<unsigned char>(words[i]) & 0xC0) != 0x80;
  };
  // keep is the number of bytes to retain. It shrinks one at a time, so the first version that
  // fits is about the longest.
  size_t keep = words.size();
  while (keep > 0) {
    --keep;
    // Of 10 bytes with keep at 9, the head is bytes 0 to 3 and the tail 5 to 9. Moving to
    // character starts only shortens either part.
    size_t head = keep / 2, tail = words.size() - (keep - keep / 2);
    while (head > 0 && !isStart(head)) --head;
    while (tail < words.size() && !isStart(tail)) ++tail;
    const std::string shortened = words.substr(0, head) + "\u2026" + words.substr(tail);
    if (canvas.textWidth(shortened, size, bold) <= width) return shortened;
  }
  // Given even where the ellipsis alone is wider than width.
  return "\u2026";
}

}  // namespace tarnwick::pictures
