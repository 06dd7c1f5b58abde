/*
 * Renders two reports, a one-page certificate and a settings report that runs over as many pages
 * as its table needs, as PDF through Qt, and writes the bytes to a file. The public writers pass a
 * painting callback to WritePdf, which checks the path, picks a font family, points a QPdfWriter
 * at an in-memory buffer and writes the file only when painting returns no error. Page wraps the
 * QPainter so that every layout helper works in points, with y growing down the page. The helpers
 * take a y position and return the one below what they drew, so the painters can stack blocks.
 */
#include "report/pdf_report.h"

#include <QBuffer>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>

#include <algorithm>
#include <cmath>
#include <functional>

#include "base/atomic_file.h"
#include "base/texts.h"
#include "base/value_formats.h"

namespace kv::report {

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

// Shared colours: kInk for body text, kGrey for captions and axis labels, kRule for lines, kShade
// behind table headings, kMarked behind marked settings rows, kFailed for marked steps, kTrace for
// the plotted readings and kSpan for the span line.
const QColor kInk(0x20, 0x20, 0x20);
const QColor kGrey(0x60, 0x60, 0x60);
const QColor kRule(0xa0, 0xa0, 0xa0);
const QColor kShade(0xee, 0xf2, 0xf7);
const QColor kMarked(0xfd, 0xf0, 0xd0);
const QColor kFailed(0xc0, 0x10, 0x10);
const QColor kTrace(0x10, 0x50, 0xb0);
const QColor kSpan(0xc0, 0x30, 0x30);

// The same margin is used on all four sides; Footer draws inside the bottom margin, below
// bottom().
constexpr double kMargin = 42;  // points

// Draws in points whatever the device's resolution: fonts are sized in pixels
// of the scaled painter, so 9 is 9 pt on paper.
class Page {
 public:
  // QPainter::scale multiplies the current transform, so only one Page may be built per painter.
  // At 600 dpi the scale is 600/72 ≈ 8.33, so an A4 page 4961 device pixels wide becomes about 595
  // pt.
  Page(QPainter& p, QPagedPaintDevice& device, const QString& family) : p_(p), device_(&device), family_(family) {
    scale_ = device.logicalDpiX() / 72.0;
    p_.scale(scale_, scale_);
    width_ = device.width() / scale_;
    height_ = device.height() / scale_;
  }
  double width() const { return width_; }
  double height() const { return height_; }
  double left() const { return kMargin; }
  double right() const { return width_ - kMargin; }
  double bottom() const { return height_ - kMargin; }

  // A new QFont is built on each call; because the painter is scaled, a pixel size of 9 gives 9 pt
  // on paper.
  QFont font(int size, bool bold = false) const {
    QFont f(family_);
    f.setPixelSize(size);
    f.setBold(bold);
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setStyleStrategy(QFont::PreferOutline);
    // Any letter spacing keeps Qt from joining "fi" into one glyph, which
    // text extraction and search would not find.
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.05);
    return f;
  }
  // Measured as the device lays text out, not as a screen would.
  QFontMetricsF metrics(const QFont& f) const { return QFontMetricsF(f, device_); }
  double textWidth(const QString& text, int size, bool bold = false) const {
    return metrics(font(size, bold)).horizontalAdvance(text);
  }
  // Text at its left baseline corner's box; cut with an ellipsis to `maxWidth`.
  void text(double x, double y, double maxWidth, double h, const QString& text, int size, bool bold = false,
            const QColor& color = kInk, Qt::Alignment align = Qt::AlignLeft) {
    const QFont f = font(size, bold);
    p_.setFont(f);
    p_.setPen(color);
    // The ellipsis is allowed one point beyond the box, so text a hair wider than maxWidth is
    // shown whole; drawText does not clip it, so it overhangs by at most that point.
    const QString shown = metrics(f).elidedText(text, Qt::ElideRight, maxWidth + 1);
    // y is the top of an h-high box and the text is always centred vertically in it, whatever
    // horizontal alignment the caller gives.
    p_.drawText(QRectF(x, y, maxWidth, h), static_cast<int>(align | Qt::AlignVCenter), shown);
  }
  // Predicts the height of wrapped text without drawing it; the settings report uses it to place
  // its table before painting the first page. The 1000 pt box only bounds the layout.
  double measure(double w, const QString& text, int size) const {
    return metrics(font(size)).boundingRect(QRectF(0, 0, w, 1000), Qt::TextWordWrap, text).height();
  }
  // Wrapped text; returns its height.
  double paragraph(double x, double y, double w, const QString& text, int size, const QColor& color = kInk) {
    const QFont f = font(size);
    p_.setFont(f);
    p_.setPen(color);
    // Measures first so that the drawn box is exactly as tall as the wrapped text, and the caller
    // can stack the next block directly below it.
    const QRectF bound = p_.boundingRect(QRectF(x, y, w, 1000), Qt::TextWordWrap, text);
    p_.drawText(QRectF(x, y, w, bound.height()), Qt::TextWordWrap, text);
    return bound.height();
  }
  void rule(double x1, double y, double x2, const QColor& color = kRule, double width = 0.5) {
    p_.setPen(QPen(color, width));
    p_.drawLine(QPointF(x1, y), QPointF(x2, y));
  }
  QPainter& painter() { return p_; }

 private:
  QPainter& p_;
  // Kept so that metrics measure text as the PDF device lays it out.
  const QPaintDevice* device_;
  QString family_;
  double scale_ = 1, width_ = 0, height_ = 0;
};

// Draws an 11 pt bold title in a 16 pt box with a rule at +17 and returns y + 22, the start of the
// content below it.
double Heading(Page& page, double y, const std::string& text) {
  page.text(page.left(), y, page.right() - page.left(), 16, Q(text), 11, true);
  page.rule(page.left(), y + 17, page.right());
  return y + 22;
}

// Caption and value pairs, one a line; returns the y below them.
double Fields(Page& page, double x, double y, double w, const std::vector<app::ReportField>& fields) {
  double captionWidth = 0;
  for (const auto& f : fields) captionWidth = std::max(captionWidth, page.textWidth(Q(f.caption), 9));
  // Every value starts at the same x. Example: if the widest caption is 160 pt and w is 250, 170
  // is capped at 137.5, and longer captions are cut with an ellipsis.
  captionWidth = std::min(captionWidth + 10, w * 0.55);
  for (const auto& f : fields) {
    page.text(x, y, captionWidth - 4, 14, Q(f.caption), 9, false, kGrey);
    page.text(x + captionWidth, y, w - captionWidth, 14, Q(f.value), 10);
    y += 15;
  }
  return y;
}

// Column widths from the longest text in each, shrunk to fit `total`.
std::vector<double> ColumnWidths(Page& page, const app::ReportTable& t, double total, int size) {
  // Headings are measured bold and cells plain. Cells beyond the headings' count are never
  // measured, and a row shorter than the headings adds nothing to the missing columns.
  std::vector<double> w(t.headings.size(), 0);
  for (std::size_t c = 0; c < w.size(); ++c) {
    w[c] = page.textWidth(Q(t.headings[c]), size, true);
    for (const auto& row : t.rows)
      if (c < row.size()) w[c] = std::max(w[c], page.textWidth(Q(row[c]), size));
    w[c] += 14;  // 3 pt either side, and room for the PDF's own advance widths
  }
  double sum = 0;
  for (double x : w) sum += x;
  // Too wide: every column shrinks in proportion, so widths 100 and 200 in a total of 150 become
  // 50 and 100. Too narrow: the last column takes the spare room.
  if (sum > total)
    for (double& x : w) x *= total / sum;
  else if (sum < total)
    w.back() += total - sum;
  return w;
}

void TableHeadings(Page& page, double y, const app::ReportTable& t, const std::vector<double>& w, int size) {
  // The shaded band spans the full text width and each heading is inset 3 pt on both sides of its
  // column.
  page.painter().fillRect(QRectF(page.left(), y, page.right() - page.left(), 16), kShade);
  double x = page.left();
  for (std::size_t c = 0; c < w.size(); ++c) {
    page.text(x + 3, y, w[c] - 6, 16, Q(t.headings[c]), size, true);
    x += w[c];
  }
}

void TableRow(Page& page, double y, const std::vector<std::string>& row, const std::vector<double>& w, int size,
              const QColor& color, bool bold) {
  double x = page.left();
  // Stops at whichever is shorter, the columns or the row's cells, so missing cells stay blank.
  for (std::size_t c = 0; c < w.size() && c < row.size(); ++c) {
    page.text(x + 3, y, w[c] - 6, 14, Q(row[c]), size, bold, color);
    x += w[c];
  }
}

// "m:ss" into the run.
std::string Elapsed(double seconds) {
  // Rounds to whole seconds first: 125.4 gives "2:05".
  const long s = std::lround(seconds);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%ld:%02ld", s / 60, s % 60);
  return buf;
}

// A step of the axis: 1, 2 or 5 times a power of ten giving about `count` ticks.
double NiceStep(double span, int count) {
  // Example: span 47 and count 6 give a raw step of 7.83 and a power of 1; 1, 2 and 5 fall short,
  // so the step is 10.
  const double raw = span / count;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0, 10.0})
    if (m * power >= raw) return m * power;
  return 10 * power;
}

void Plot(Page& page, QRectF box, const app::ReportPlot& plot) {
  const auto& marks = plot.marks;
  QPainter& p = page.painter();
  // A non-empty missing text replaces the whole plot with a dashed box and that message centred in
  // it.
  if (!plot.missing.empty()) {
    p.setPen(QPen(kRule, 0.5, Qt::DashLine));
    p.setBrush(Qt::NoBrush);
    p.drawRect(box);
    page.text(box.left(), box.top(), box.width(), box.height(), Q(plot.missing), 10, false, kGrey, Qt::AlignHCenter);
    return;
  }
  const double labelWidth = 46;
  // Leaves 46 pt on the left for value labels, 14 at the top for the unit and mark labels, 38 at
  // the bottom for time labels and 6 on the right.
  const QRectF area(box.left() + labelWidth, box.top() + 14, box.width() - labelWidth - 6, box.height() - 38);
  // Starting at 0 keeps 0 on the value axis; the axis goes lower only for negative readings. The
  // floor on high keeps Y from dividing by zero.
  double low = 0;
  for (const RunReading& r : plot.readings) low = std::min<double>(low, r.value);
  const double high = std::max<double>(plot.top, low + 1e-6);
  // The time axis shows at least one minute and reaches the last reading and the last mark.
  double end = 60;
  for (const RunReading& r : plot.readings) end = std::max(end, r.seconds);
  for (const auto& m : marks) end = std::max(end, m.first);
  // Whole seconds below a minute's step, whole minutes above.
  const double tStep = end <= 300 ? std::max(5.0, NiceStep(end, 6)) : NiceStep(end / 60.0, 6) * 60.0;
  // Example: an end of 200 s gives a step of 50 and stays 200; an end of 1000 s gives 16.67
  // minutes, a step of 5 minutes (300 s), and rounds up to 1200.
  end = std::ceil(end / tStep) * tStep;
  auto X = [&](double s) { return area.left() + area.width() * s / end; };
  auto Y = [&](double v) { return area.bottom() - area.height() * (v - low) / (high - low); };

  // Grid and value labels.
  const double vStep = NiceStep(high - low, 5);
  // Starts at the first multiple of vStep at or above low; the small tolerance keeps the top line
  // when repeated additions land just above high.
  for (double v = std::ceil(low / vStep) * vStep; v <= high + vStep * 1e-6; v += vStep) {
    page.rule(area.left(), Y(v), area.right(), QColor(0xdd, 0xdd, 0xdd));
    page.text(box.left(), Y(v) - 7, labelWidth - 4, 14, Q(ValueText(static_cast<float>(v), plot.decimals)), 8, false,
              kGrey, Qt::AlignRight);
  }
  // Same tolerance as the value grid, so the tick at end is not lost to rounding.
  for (double t = 0; t <= end + 1e-6; t += tStep) {
    p.setPen(QPen(QColor(0xdd, 0xdd, 0xdd), 0.5));
    p.drawLine(QPointF(X(t), area.top()), QPointF(X(t), area.bottom()));
    page.text(X(t) - 20, area.bottom() + 2, 40, 12, Q(Elapsed(t)), 8, false, kGrey, Qt::AlignHCenter);
  }
  page.text(box.left(), box.top(), labelWidth - 4, 10, Q(plot.unit), 8, true, kGrey, Qt::AlignRight);
  p.setPen(QPen(kRule, 0.8));
  p.setBrush(Qt::NoBrush);
  p.drawRect(area);

  // The steps, where they happened; labels step down so close ones stay apart.
  for (std::size_t i = 0; i < marks.size(); ++i) {
    const double t = marks[i].first;
    p.setPen(QPen(kGrey, 0.6, Qt::DotLine));
    p.drawLine(QPointF(X(t), area.top()), QPointF(X(t), area.bottom()));
    const double labelX = std::min(X(t) + 2, area.right() - 60);
    page.text(labelX, area.top() + 1 + 11.0 * static_cast<double>(i % 3), 60, 11, Q(marks[i].second), 8, true, kGrey);
  }
  // The span line is optional; its label is right-aligned just above the line at the area's right
  // edge.
  if (plot.spanLevel) {
    p.setPen(QPen(kSpan, 1.0, Qt::DashLine));
    p.drawLine(QPointF(area.left(), Y(*plot.spanLevel)), QPointF(area.right(), Y(*plot.spanLevel)));
    const double w = page.textWidth(Q(plot.spanLabel), 8) + 6;
    page.text(area.right() - w, Y(*plot.spanLevel) - 13, w, 12, Q(plot.spanLabel), 8, false, kSpan);
  }
  // Readings are joined in the order given; no readings leave the path empty and nothing is drawn.
  QPainterPath trace;
  for (std::size_t i = 0; i < plot.readings.size(); ++i) {
    const QPointF pt(X(plot.readings[i].seconds), Y(plot.readings[i].value));
    if (i == 0) trace.moveTo(pt);
    else trace.lineTo(pt);
  }
  p.setPen(QPen(kTrace, 1.2));
  p.drawPath(trace);
  // A single reading makes a path with no segment, so a dot marks it instead.
  if (plot.readings.size() == 1) {
    p.setBrush(kTrace);
    p.drawEllipse(trace.currentPosition(), 1.5, 1.5);
  }
}

// Draws the program title on the left half and the caller's text right-aligned on the right half,
// under a rule 6 pt below bottom().
void Footer(Page& page, const QString& right) {
  page.rule(page.left(), page.bottom() + 6, page.right());
  page.text(page.left(), page.bottom() + 8, (page.right() - page.left()) / 2, 12, Q(ProgramTitle()), 7, false, kGrey);
  page.text(page.left() + (page.right() - page.left()) / 2, page.bottom() + 8, (page.right() - page.left()) / 2, 12,
            right, 7, false, kGrey, Qt::AlignRight);
}

// If the path check, the font choice or painting fails, the error is returned and the file is not
// written. SetUpPage's zero margins leave kMargin as the only margin.
std::string WritePdf(const std::string& path, const QString& title, Paper paper,
                     const std::function<std::string(QPagedPaintDevice&, const QString&)>& paint) {
  if (std::string refused = NotRegularFileError(path); !refused.empty()) return refused;
  std::string problem;
  const QString family = ReportFontFamily(problem);
  if (family.isEmpty()) return problem;
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  {
    // The writer lives in its own block so that it is destroyed, and the PDF finished in the
    // buffer, before the buffer is read.
    QPdfWriter writer(&buffer);
    writer.setTitle(title);
    writer.setCreator(Q(ProgramTitle()));
    writer.setResolution(600);
    SetUpPage(writer, paper);
    if (std::string error = paint(writer, family); !error.empty()) return error;
  }
  return WriteFileAtomically(path, std::string_view(buffer.data().constData(), static_cast<std::size_t>(buffer.size())));
}

}  // namespace

// A non-empty `given` list replaces the font database's list. Outside Japanese, one of three
// preferred families is chosen, or the first listed, or "Sans Serif" when the list is empty. An
// empty result comes with `problem` set.
QString ReportFontFamily(std::string& problem, const QStringList& given) {
  problem.clear();
  if (CurrentLanguage() != Language::Japanese) {
    const QStringList all = given.isEmpty() ? QFontDatabase::families() : given;
    for (const char* name : {"DejaVu Sans", "Liberation Sans", "Noto Sans"})
      if (all.contains(name)) return name;
    return all.isEmpty() ? QString("Sans Serif") : all.first();
  }
  const QStringList japanese = given.isEmpty() ? QFontDatabase::families(QFontDatabase::Japanese) : given;
  // A family that claims Japanese but lacks the report's characters would
  // still draw empty boxes.
  const QString probe = Q(LoadText(5840));
  // Font merging is turned off so that a fallback font cannot supply a character the family itself
  // lacks; the family must also be installed, even when it came from `given`.
  auto covers = [&](const QString& family) {
    if (!QFontDatabase::families().contains(family)) return false;
    QFont f(family);
    f.setStyleStrategy(QFont::NoFontMerging);
    const QFontMetricsF m(f);
    for (const QChar c : probe)
      if (!m.inFont(c)) return false;
    return true;
  };
  for (const char* name : {"IPAGothic", "IPAPGothic", "Noto Sans CJK JP"})
    if (japanese.contains(name) && covers(name)) return name;
  for (const QString& family : japanese)
    if (covers(family)) return family;
  problem = LoadText(5853);
  return {};
}

// Only Letter is told apart; any other paper value gives A4.
void SetUpPage(QPagedPaintDevice& device, Paper paper) {
  device.setPageSize(QPageSize(paper == Paper::Letter ? QPageSize::Letter : QPageSize::A4));
  device.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
}

// Layout from the top: title, monitor and gas fields side by side, the steps table, the plot, then
// a fixed sign-off block at the bottom. Since .at is used, fewer than five sections or an empty
// monitor list throws std::out_of_range.
std::string PaintCertificate(QPagedPaintDevice& device, const app::CertificateContent& c, const QString& family) {
  QPainter painter;
  if (!painter.begin(&device)) return "The page could not be drawn.";
  painter.setRenderHint(QPainter::Antialiasing);
  Page page(painter, device, family);
  const double w = page.right() - page.left();
  double y = kMargin;
  page.text(page.left(), y, w, 28, Q(c.title), 20, true, kInk, Qt::AlignHCenter);
  y += 32;
  page.rule(page.left(), y, page.right(), kInk, 1.2);
  y += 10;

  // Monitor and gas side by side.
  const double half = (w - 20) / 2;
  page.text(page.left(), y, half, 16, Q(c.sections.at(0)), 11, true);
  page.text(page.left() + half + 20, y, half, 16, Q(c.sections.at(1)), 11, true);
  page.rule(page.left(), y + 17, page.left() + half);
  page.rule(page.left() + half + 20, y + 17, page.right());
  y += 22;
  const double y1 = Fields(page, page.left(), y, half, c.monitor);
  const double y2 = Fields(page, page.left() + half + 20, y, half, c.gas);
  y = std::max(y1, y2) + 10;

  // The steps; a run with more than fit shows its last ones.
  y = Heading(page, y, c.sections.at(2));
  const int size = 8;
  const std::vector<double> cw = ColumnWidths(page, c.steps, w, size);
  TableHeadings(page, y, c.steps, cw, size);
  y += 17;
  const std::size_t maxRows = 8;
  // Example: with 11 steps, first is 3 and rows 3 to 10 are shown. marked is read at the same
  // index as rows.
  const std::size_t first = c.steps.rows.size() > maxRows ? c.steps.rows.size() - maxRows : 0;
  for (std::size_t i = first; i < c.steps.rows.size(); ++i) {
    const bool failed = c.steps.marked[i];
    TableRow(page, y, c.steps.rows[i], cw, size, failed ? kFailed : kInk, false);
    y += 14;
  }
  page.rule(page.left(), y + 1, page.right());
  y += 12;

  // Sign-off takes a fixed block at the bottom; the plot fills what is left.
  const double signHeight = 22 + 4 * 20 + 8;
  const double signTop = page.bottom() - signHeight;
  y = Heading(page, y, c.sections.at(3));
  // When there is a plot it reaches to 12 pt above the sign-off, never shorter than 120 pt; a
  // missing plot takes 60 pt.
  const double plotHeight = c.plot.missing.empty() ? std::max(120.0, signTop - y - 12) : 60.0;
  Plot(page, QRectF(page.left(), y, w, plotHeight), c.plot);

  y = Heading(page, signTop, c.sections.at(4));
  for (std::size_t i = 0; i < c.signOff.size(); ++i) {
    const auto& f = c.signOff[i];
    page.text(page.left(), y, 150, 18, Q(f.caption), 9, false, kGrey);
    if (i == 1 || (i == 0 && f.value.empty())) page.rule(page.left() + 150, y + 16, page.left() + 150 + 220, kInk, 0.6);
    page.text(page.left() + 150, y, w - 150, 18, Q(f.value), i == 2 ? 11 : 10, i == 2);
    y += 20;
  }
  Footer(page, Q(c.sections.at(0)) + " " + Q(c.monitor.at(0).value));
  painter.end();
  return {};
}

std::string PaintSettingsReport(QPagedPaintDevice& device, const app::SettingsReportContent& c, const QString& family) {
  QPainter painter;
  if (!painter.begin(&device)) return "The page could not be drawn.";
  Page page(painter, device, family);
  const double w = page.right() - page.left();
  const int size = 8;
  const double rowHeight = 13;
  // Mark column first, then the three texts.
  app::ReportTable table = c.settings;
  table.headings.insert(table.headings.begin(), "*");
  for (std::size_t i = 0; i < table.rows.size(); ++i)
    table.rows[i].insert(table.rows[i].begin(), c.settings.marked[i] ? "*" : "");
  std::vector<double> cw = ColumnWidths(page, table, w, size);

  // The first page carries the identity; every page the table's headings.
  const double fieldsHeight = 15.0 * static_cast<double>((c.identity.size() + 1) / 2);
  // Adds up what page 1 draws above the table: 36 for the title and its rule, the fields, 6, the
  // source, 2, the summary and 8.
  const double firstTop = kMargin + 36 + fieldsHeight + 6 + page.measure(w, Q(c.source), 8) + 2 +
                          page.measure(w, Q(c.summary), 9) + 8;
  const int firstRows = static_cast<int>((page.bottom() - firstTop - 17) / rowHeight);
  const int otherRows = static_cast<int>((page.bottom() - kMargin - 17) / rowHeight);
  const int total = static_cast<int>(table.rows.size());
  // Example: 40 rows on page 1, 50 on later pages and 95 rows give 1 + (55 + 49) / 50 = 3 pages.
  const int pages = 1 + (total > firstRows ? (total - firstRows + otherRows - 1) / otherRows : 0);

  std::size_t row = 0;
  for (int pageNo = 1; pageNo <= pages; ++pageNo) {
    if (pageNo > 1) device.newPage();
    double y = kMargin;
    if (pageNo == 1) {
      page.text(page.left(), y, w, 24, Q(c.title), 16, true, kInk, Qt::AlignHCenter);
      y += 28;
      page.rule(page.left(), y, page.right(), kInk, 1.2);
      y += 8;
      const double half = (w - 20) / 2;
      const std::size_t split = (c.identity.size() + 1) / 2;
      const std::vector<app::ReportField> a(c.identity.begin(), c.identity.begin() + static_cast<long>(split));
      const std::vector<app::ReportField> b(c.identity.begin() + static_cast<long>(split), c.identity.end());
      const double y1 = Fields(page, page.left(), y, half, a);
      const double y2 = Fields(page, page.left() + half + 20, y, half, b);
      y = std::max(y1, y2) + 6;
      y += page.paragraph(page.left(), y, w, Q(c.source), 8, kGrey) + 2;
      page.paragraph(page.left(), y, w, Q(c.summary), 9);
      // The table starts at the predicted top, so page 1 holds exactly the rows counted for it.
      y = firstTop;
    }
    TableHeadings(page, y, table, cw, size);
    y += 17;
    const int rows = pageNo == 1 ? firstRows : otherRows;
    for (int i = 0; i < rows && row < table.rows.size(); ++i, ++row) {
      const bool marked = c.settings.marked[row];
      if (marked) painter.fillRect(QRectF(page.left(), y, w, rowHeight), kMarked);
      // Marked rows get a shaded band and bold text.
      TableRow(page, y - 0.5, table.rows[row], cw, size, kInk, marked);
      y += rowHeight;
    }
    page.rule(page.left(), y + 1, page.right());
    // The footer's right side carries this page's number and the page count.
    Footer(page, Q(LoadText(5854, {std::to_string(pageNo), std::to_string(pages)})));
  }
  painter.end();
  return {};
}

std::string WriteCertificatePdf(const std::string& path, const app::CertificateContent& content, Paper paper) {
  // The callback holds content by reference; this is sound because WritePdf runs it before
  // returning.
  return WritePdf(path, Q(content.title), paper, [&](QPagedPaintDevice& device, const QString& family) {
    return PaintCertificate(device, content, family);
  });
}

std::string WriteSettingsReportPdf(const std::string& path, const app::SettingsReportContent& content, Paper paper) {
  return WritePdf(path, Q(content.title), paper, [&](QPagedPaintDevice& device, const QString& family) {
    return PaintSettingsReport(device, content, family);
  });
}

}  // namespace kv::report
