/*
 * Paints the button pictures as vector drawings and packs them into a QIcon. ButtonPicture paints
 * each size from 16 to 64 pixels on its own transparent pixmap and scales the painter, so Draw can
 * use fixed 64-unit coordinates. Draw switches on the picture and builds shapes from RimmedLine,
 * Arrowhead, CircularArrow and Table. The painter's pen and brush carry over between steps, so
 * each helper sets its own pen and brush instead of relying on what was left.
 */
#include "ButtonPictures.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>
#include <QtMath>

namespace quarnel {
namespace {

// Every picture is drawn on a 64 x 64 grid and scaled to the size asked for.
constexpr double kGrid = 64;

const QColor kOutline(0x30, 0x30, 0x30);
const QColor kGreen(0x2E, 0x9E, 0x3E);
const QColor kRed(0xD0, 0x28, 0x28);
const QColor kBlue(0x2A, 0x6E, 0xC8);
const QColor kGrey(0x80, 0x86, 0x8C);
const QColor kOrange(0xE0, 0x8A, 0x1E);

// Round caps and joins, so thick strokes end and bend without square corners.
QPen Stroke(const QColor& color, double width) {
  QPen pen(color, width);
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  return pen;
}

// A thick line in `color` with a dark rim, so it stands out on light and dark buttons.
void RimmedLine(QPainter& p, const QPainterPath& path, const QColor& color, double width) {
  p.setBrush(Qt::NoBrush);
  p.setPen(Stroke(kOutline, width + 4));
  p.drawPath(path);
  p.setPen(Stroke(color, width));
  p.drawPath(path);
}

// The apex lies 6 units beyond `tip` along the direction, and the 20-unit-wide base lies 10 units
// behind it. Angles are screen degrees, clockwise because y grows downward, so 90 points straight
// down.
void Arrowhead(QPainter& p, QPointF tip, double angleDegrees, const QColor& color) {
  const double a = qDegreesToRadians(angleDegrees);
  const QPointF along(std::cos(a), std::sin(a));
  const QPointF across(-along.y(), along.x());
  QPolygonF head({tip + along * 6, tip - along * 10 + across * 10, tip - along * 10 - across * 10});
  p.setPen(Stroke(kOutline, 2));
  p.setBrush(color);
  p.drawPolygon(head);
}

// A circular arc with an arrowhead at its end (angles in degrees, counter-clockwise
// from three o'clock as Qt counts them).
void CircularArrow(QPainter& p, QPointF centre, double radius, double startDegrees, double spanDegrees,
                   const QColor& color) {
  QPainterPath arc;
  // The bounding square of the circle, as arcMoveTo and arcTo expect.
  const QRectF box(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
  arc.arcMoveTo(box, startDegrees);
  arc.arcTo(box, startDegrees, spanDegrees);
  RimmedLine(p, arc, color, 6);
  const double end = qDegreesToRadians(startDegrees + spanDegrees);
  // Qt counts angles counter-clockwise with y up, so the sine is subtracted to get the end point
  // in screen coordinates.
  const QPointF tip(centre.x() + radius * std::cos(end), centre.y() - radius * std::sin(end));
  // The tangent of the arc at its end, in screen coordinates (y grows downward).
  const double tangent =
      spanDegrees > 0 ? -(startDegrees + spanDegrees) - 90 : -(startDegrees + spanDegrees) + 90;
  Arrowhead(p, tip, tangent, color);
}

void Table(QPainter& p, const QRectF& r) {
  p.setPen(Stroke(kOutline, 2.5));
  p.setBrush(Qt::white);
  p.drawRect(r);
  p.setBrush(QColor(0xB8, 0xCC, 0xE4));
  // The top quarter is filled as a header band.
  p.drawRect(QRectF(r.left(), r.top(), r.width(), r.height() / 4));
  p.setPen(Stroke(kOutline, 1.5));
  // Rules are drawn at half and three quarters of the height; the header's edge already marks the
  // first quarter.
  for (int i = 2; i < 4; ++i) {
    const double y = r.top() + r.height() * i / 4;
    p.drawLine(QPointF(r.left(), y), QPointF(r.right(), y));
  }
  // One column rule at a third of the width.
  const double x = r.left() + r.width() / 3;
  p.drawLine(QPointF(x, r.top()), QPointF(x, r.bottom()));
}

void Draw(QPainter& p, TButtonPicture picture) {
  switch (picture) {
    case TButtonPicture::Ok: {
      QPainterPath check;
      check.moveTo(12, 34);
      check.lineTo(26, 48);
      check.lineTo(52, 16);
      RimmedLine(p, check, kGreen, 9);
      break;
    }
    case TButtonPicture::No: {
      QPainterPath cross;
      cross.moveTo(16, 16);
      cross.lineTo(48, 48);
      cross.moveTo(48, 16);
      cross.lineTo(16, 48);
      RimmedLine(p, cross, kRed, 9);
      break;
    }
    case TButtonPicture::Stop: {
      QPolygonF octagon;
      for (int i = 0; i < 8; ++i) {
        // Starting at 22.5 degrees and stepping by 45 puts two corners at 67.5 and 112.5, so the
        // top and bottom edges are flat; the radius is 27 around the centre (32,32).
        const double a = qDegreesToRadians(22.5 + 45.0 * i);
        octagon << QPointF(32 + 27 * std::cos(a), 32 + 27 * std::sin(a));
      }
      p.setPen(Stroke(kOutline, 2.5));
      p.setBrush(kRed);
      p.drawPolygon(octagon);
      p.setPen(Qt::NoPen);
      p.setBrush(Qt::white);
      // A white bar 34 wide and 10 high, centred on (32,32).
      p.drawRect(QRectF(15, 27, 34, 10));
      break;
    }
    case TButtonPicture::Retry:
      // Start 110 with span 270 leaves a 90-degree gap, and the arrowhead sits at 380, i.e. 20
      // degrees.
      CircularArrow(p, QPointF(32, 33), 19, 110, 270, kBlue);
      break;
    case TButtonPicture::Ignore: {
      QPainterPath hop;
      hop.moveTo(8, 46);
      hop.cubicTo(14, 14, 40, 14, 46, 40);
      RimmedLine(p, hop, kGrey, 6);
      // The head sits at the curve's end near (46,40), pointing 70 degrees, mostly downward.
      Arrowhead(p, QPointF(47, 44), 70, kGrey);
      p.setPen(Stroke(kOutline, 2));
      p.setBrush(kGrey.lighter(130));
      p.drawRect(QRectF(26, 40, 6, 18));
      break;
    }
    case TButtonPicture::RemoteSupport: {
      p.setPen(Stroke(kOutline, 2.5));
      p.setBrush(QColor(0x3C, 0x8C, 0xDC));
      p.drawRoundedRect(QRectF(6, 10, 52, 34), 3, 3);
      p.setBrush(kOutline);
      p.drawRect(QRectF(26, 44, 12, 6));
      p.drawRect(QRectF(18, 50, 28, 4));
      QPainterPath headset;
      // The white arc and the two rounded blocks at its ends are drawn after the blue rectangle,
      // so they sit on top of it.
      headset.moveTo(22, 34);
      headset.cubicTo(22, 16, 42, 16, 42, 34);
      p.setBrush(Qt::NoBrush);
      p.setPen(Stroke(Qt::white, 3.5));
      p.drawPath(headset);
      p.setPen(Qt::NoPen);
      p.setBrush(Qt::white);
      p.drawRoundedRect(QRectF(18, 28, 7, 11), 2, 2);
      p.drawRoundedRect(QRectF(39, 28, 7, 11), 2, 2);
      break;
    }
    case TButtonPicture::Exit: {
      QPainterPath ring;
      // Start 120 with span 300 leaves a 60-degree gap centred on the top at 90 degrees, where the
      // bar from y 8 to 32 passes through.
      ring.arcMoveTo(QRectF(12, 14, 40, 40), 120);
      ring.arcTo(QRectF(12, 14, 40, 40), 120, 300);
      RimmedLine(p, ring, QColor(0xA0, 0x1C, 0x1C), 6);
      QPainterPath bar;
      bar.moveTo(32, 8);
      bar.lineTo(32, 32);
      RimmedLine(p, bar, QColor(0xA0, 0x1C, 0x1C), 6);
      break;
    }
    case TButtonPicture::Print: {
      p.setPen(Stroke(kOutline, 2.5));
      p.setBrush(Qt::white);
      p.drawRect(QRectF(18, 6, 28, 18));  // paper going in
      p.setBrush(kGrey);
      p.drawRoundedRect(QRectF(6, 22, 52, 24), 4, 4);  // body
      p.setBrush(kGreen);
      p.drawEllipse(QPointF(49, 30), 3, 3);
      p.setBrush(Qt::white);
      p.drawRect(QRectF(16, 38, 32, 20));  // the printed page
      p.setPen(Stroke(kOutline, 1.5));
      // Three rules across the lower white page.
      for (int y : {44, 49, 54}) p.drawLine(QPointF(21, y), QPointF(43, y));
      break;
    }
    case TButtonPicture::Update: {
      p.setPen(Stroke(kOutline, 2.5));
      p.setBrush(QColor(0xD8, 0xD8, 0xD8));
      QPolygonF tray({QPointF(6, 40), QPointF(16, 40), QPointF(20, 48), QPointF(44, 48), QPointF(48, 40),
                      QPointF(58, 40), QPointF(58, 58), QPointF(6, 58)});
      p.drawPolygon(tray);
      QPainterPath shaft;
      shaft.moveTo(32, 6);
      shaft.lineTo(32, 34);
      RimmedLine(p, shaft, kGreen, 9);
      // The head points down (90 degrees); its base at y 32 overlaps the shaft's end at y 34, so
      // no seam shows.
      Arrowhead(p, QPointF(32, 42), 90, kGreen);
      break;
    }
    case TButtonPicture::Rebuild:
      // Two 140-degree arcs offset by 180 degrees, each with its own head, follow each other round
      // the same circle.
      CircularArrow(p, QPointF(32, 32), 20, 200, 140, kBlue);
      CircularArrow(p, QPointF(32, 32), 20, 20, 140, kBlue);
      break;
    case TButtonPicture::CreateTables: {
      // The circle at (46,46) with radius 15 is drawn after the table and covers the table's
      // lower-right corner.
      Table(p, QRectF(4, 6, 44, 40));
      p.setPen(Stroke(kOutline, 2));
      p.setBrush(kGreen);
      p.drawEllipse(QPointF(46, 46), 15, 15);
      p.setPen(Stroke(Qt::white, 5));
      p.drawLine(QPointF(46, 38), QPointF(46, 54));
      p.drawLine(QPointF(38, 46), QPointF(54, 46));
      break;
    }
    case TButtonPicture::RepairTables: {
      Table(p, QRectF(4, 6, 44, 40));
      QPainterPath handle;
      handle.moveTo(30, 58);
      handle.lineTo(50, 38);
      RimmedLine(p, handle, kOrange, 7);
      p.setPen(Stroke(kOutline, 2));
      p.setBrush(kOrange);
      QPainterPath jaw;
      jaw.addEllipse(QPointF(52, 34), 10, 10);
      QPainterPath mouth;
      mouth.addRect(QRectF(50, 20, 6, 14));
      // The rectangle cuts a slot from the top of the disc (y 24) down to its centre (y 34).
      p.drawPath(jaw.subtracted(mouth));
      break;
    }
    case TButtonPicture::Settings: {
      QPainterPath gear;
      for (int i = 0; i < 8; ++i) {
        QTransform turn;
        turn.translate(32, 32);
        turn.rotate(45.0 * i);
        QPainterPath tooth;
        // Each tooth is built around the origin, 14 to 28 units above it, then rotated by 45
        // degrees times i and moved to the centre, so eight teeth cover the full turn.
        tooth.addRoundedRect(QRectF(-6, -28, 12, 14), 2, 2);
        gear.addPath(turn.map(tooth));
      }
      gear.addEllipse(QPointF(32, 32), 20, 20);
      // simplified() merges the teeth and the disc into one outline, so their overlaps are not
      // stroked as separate edges.
      gear = gear.simplified();
      QPainterPath hole;
      hole.addEllipse(QPointF(32, 32), 8, 8);
      p.setPen(Stroke(kOutline, 2.5));
      p.setBrush(kGrey);
      // Subtracting the hole leaves it transparent instead of painted over.
      p.drawPath(gear.subtracted(hole));
      break;
    }
  }
}

}  // namespace

QIcon ButtonPicture(TButtonPicture picture) {
  QIcon icon;
  // Each listed size gets its own pixmap painted at that size, so the icon has a drawn image for
  // it rather than only a scaled one.
  for (int side : {16, 20, 24, 28, 32, 48, 64}) {
    QPixmap pixmap(side, side);
    // A new pixmap's content is undefined, so it is cleared to transparent before painting.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Side 16 gives a factor of 0.25, so the grid corner (64,64) lands on the pixmap's corner.
    p.scale(side / kGrid, side / kGrid);
    Draw(p, picture);
    // The painter must end before the pixmap is handed to the icon.
    p.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

}  // namespace quarnel
