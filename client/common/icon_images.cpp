/*
 * Turns icon addresses into antialiased pictures for QML Image items, and builds those addresses.
 * Each icon is an SVG-style path string on a 24 x 24 grid. parseId reads an address into an
 * IconStyle; render looks the path up, parses it with PathReader into a QPainterPath, then strokes
 * and fills it scaled to the picture; requestImage settles the size before calling render.
 * IconImages builds the same addresses with urlFor, and adds the provider to an engine when QML
 * first creates the singleton there.
 */
#include "common/icon_images.h"

#include <QPainter>
#include <QPainterPath>
#include <QQmlEngine>
#include <QUrlQuery>
#include <QtMath>

#include <algorithm>
#include <cmath>
#include <utility>

namespace zelto::ui {

namespace {

// Zelto's own line icons, drawn on a 24 x 24 grid with a 2-unit round stroke.
constexpr std::pair<QStringView, QStringView> Paths[] = {
    {u"book", u"M3 5.5C5.5 4 8.5 4 12 6c3.5-2 6.5-2 9-.5V19c-2.5-1.5-5.5-1.5-9 .5c-3.5-2-6.5-2-9-.5z M12 6v13.5"},
    {u"calendar", u"M4 6h16v14H4z M4 10h16 M8 3v5 M16 3v5"},
    {u"calendar-check", u"M4 6h16v14H4z M4 10h16 M8 3v5 M16 3v5 M9 15l2 2 4-4"},
    {u"calendar-off", u"M4 6h16v14H4z M4 10h16 M8 3v5 M16 3v5 M3 3l18 18"},
    {u"clock", u"M12 21a9 9 0 1 0 0-18a9 9 0 1 0 0 18z M12 7v5l3 2"},
    {u"attach", u"M20 11.5l-8 8a5 5 0 0 1-7-7l8.5-8.5a3.3 3.3 0 0 1 4.7 4.7L9.7 17a1.7 1.7 0 0 1-2.4-2.4L15 7"},
    {u"task", u"M6 3h12v18H6z M9 8h6 M9 12h6 M9 16h3"},
    {u"star", u"M12 3l2.7 5.6 6.1.9-4.4 4.3 1 6.1L12 17l-5.4 2.9 1-6.1-4.4-4.3 6.1-.9z"},
    {u"home", u"M3 11l9-7 9 7 M5 9.5V20h14V9.5 M10 20v-6h4v6"},
    {u"browser", u"M3 5h18v14H3z M3 9h18 M6 7h.01 M9 7h.01"},
    {u"apps", u"M4 4h6v6H4z M14 4h6v6h-6z M4 14h6v6H4z M14 14h6v6h-6z"},
    {u"lock-open", u"M6 11h12v10H6z M8 11V7a4 4 0 0 1 7.5-2"},
    {u"person", u"M12 12a4 4 0 1 0 0-8a4 4 0 1 0 0 8z M4 21c0-4 3.6-6 8-6s8 2 8 6"},
    {u"person-add", u"M10 12a4 4 0 1 0 0-8a4 4 0 1 0 0 8z M2 21c0-4 3.6-6 8-6c1.6 0 3 .3 4.2.8 M19 14v6 M16 17h6"},
    {u"group", u"M9 11a3.5 3.5 0 1 0 0-7a3.5 3.5 0 1 0 0 7z M2 20c0-3.5 3-5.5 7-5.5s7 2 7 5.5 M16 4.5a3.5 3.5 0 0 1 0 6.5 M18 14.5c2.5.5 4 2.5 4 5.5"},
    {u"lock", u"M6 11h12v10H6z M8 11V7a4 4 0 0 1 8 0v4"},
    {u"key", u"M8 15a4 4 0 1 0 0-8a4 4 0 1 0 0 8z M12 11h9 M18 11v3 M21 11v2"},
    {u"eye", u"M2 12c2.5-4.5 6-7 10-7s7.5 2.5 10 7c-2.5 4.5-6 7-10 7s-7.5-2.5-10-7z M12 15a3 3 0 1 0 0-6a3 3 0 1 0 0 6z"},
    {u"eye-off", u"M2 12c2.5-4.5 6-7 10-7s7.5 2.5 10 7c-2.5 4.5-6 7-10 7s-7.5-2.5-10-7z M12 15a3 3 0 1 0 0-6a3 3 0 1 0 0 6z M4 4l16 16"},
    {u"refresh", u"M20 12a8 8 0 1 1-2.34-5.66 M20 4v5h-5"},
    {u"wifi-off", u"M2 8.5a15 15 0 0 1 20 0 M5 12a10 10 0 0 1 14 0 M8.5 15.5a5 5 0 0 1 7 0 M12 19.5h.01 M3 3l18 18"},
    {u"block", u"M12 21a9 9 0 1 0 0-18a9 9 0 1 0 0 18z M5.6 5.6l12.8 12.8"},
    {u"add", u"M12 5v14 M5 12h14"},
    {u"send", u"M3 11L21 3l-8 18-2-8z M11 13L21 3"},
    {u"reply", u"M10 5l-6 6 6 6 M4 11h10a6 6 0 0 1 6 6v2"},
    {u"back", u"M19 12H5 M11 6l-6 6 6 6"},
    {u"more", u"M12 5.5h.01 M12 12h.01 M12 18.5h.01"},
    {u"logout", u"M15 4h4v16h-4 M10 8l-4 4 4 4 M6 12h10"},
    {u"login", u"M9 4H5v16h4 M14 8l4 4-4 4 M18 12H8"},
    {u"edit", u"M4 20h4L19 9l-4-4L4 16z M13 7l4 4"},
    {u"delete", u"M4 7h16 M9 7V4h6v3 M6 7l1 13h10l1-13"},
    {u"clear", u"M4 7h16 M9 7V4h6v3 M6 7l1 13h10l1-13 M10 11l4 5 M14 11l-4 5"},
    {u"copy", u"M9 9h11v11H9z M5 15H4V4h11v1"},
    {u"close", u"M6 6l12 12 M18 6L6 18"},
    {u"search", u"M11 18a7 7 0 1 0 0-14a7 7 0 1 0 0 14z M16 16l5 5"},
    {u"image", u"M3 5h18v14H3z M3 16l5-5 4 4 3-3 6 6 M15.5 9.5h.01"},
    {u"camera", u"M3 8h4l2-3h6l2 3h4v12H3z M12 17a3.5 3.5 0 1 0 0-7a3.5 3.5 0 1 0 0 7z"},
    {u"file", u"M6 3h8l5 5v13H6z M14 3v5h5"},
    {u"video", u"M3 6h13v12H3z M16 10l5-3v10l-5-3z"},
    {u"audio", u"M9 18a3 3 0 1 1-3-3a3 3 0 0 1 3 3z M9 18V5l11-2v13 M20 16a3 3 0 1 1-3-3a3 3 0 0 1 3 3z"},
    {u"check", u"M5 12l5 5L20 7"},
    {u"error", u"M12 21a9 9 0 1 0 0-18a9 9 0 1 0 0 18z M12 8v5 M12 16h.01"},
    {u"info", u"M12 21a9 9 0 1 0 0-18a9 9 0 1 0 0 18z M12 11v5 M12 8h.01"},
    {u"chat", u"M4 5h16v11H9l-5 4z"},
    {u"chat-add", u"M4 5h16v11H9l-5 4z M12 8v5 M9.5 10.5h5"},
    {u"download", u"M12 4v11 M7 10l5 5 5-5 M5 20h14"},
    {u"fullscreen", u"M4 9V4h5 M20 9V4h-5 M4 15v5h5 M20 15v5h-5"},
    {u"smile", u"M12 21a9 9 0 1 0 0-18a9 9 0 1 0 0 18z M8.5 14.5c1 1.5 2.2 2 3.5 2s2.5-.5 3.5-2 M9 9.5h.01 M15 9.5h.01"},
    {u"link", u"M10 14a4 4 0 0 0 6 0l3-3a4 4 0 0 0-6-6l-1 1 M14 10a4 4 0 0 0-6 0l-3 3a4 4 0 0 0 6 6l1-1"},
    {u"hash", u"M5 9h14 M5 15h14 M10 4L8 20 M16 4l-2 16"},
    {u"shield", u"M12 3l8 3v6c0 4.5-3.4 8-8 9c-4.6-1-8-4.5-8-9V6z"},
    {u"at", u"M12 16a4 4 0 1 0 0-8a4 4 0 1 0 0 8z M16 8v5.5a2.5 2.5 0 0 0 5 0V12a9 9 0 1 0-3.6 7.2"},
    {u"badge", u"M3 5h18v14H3z M9 12a2 2 0 1 0 0-4a2 2 0 1 0 0 4z M5.5 16c.5-1.7 1.8-2.5 3.5-2.5s3 .8 3.5 2.5 M14.5 9.5h4 M14.5 13h4"},
    {u"chevron-right", u"M9 5l7 7-7 7"},
    {u"check-circle", u"M12 21a9 9 0 1 0 0-18a9 9 0 1 0 0 18z M8 12.5l2.8 2.8L16.5 9.5"},
    {u"wifi", u"M2 8.5a15 15 0 0 1 20 0 M5 12a10 10 0 0 1 14 0 M8.5 15.5a5 5 0 0 1 7 0 M12 19.5h.01"},
    {u"add-circle", u"M12 21a9 9 0 1 0 0-18a9 9 0 1 0 0 18z M12 8v8 M8 12h8"},
    {u"cloud-off", u"M7 18.5h11a4 4 0 0 0 .6-7.95A6 6 0 0 0 7 9.1A4.7 4.7 0 0 0 7 18.5z M3 3l18 18"},
    {u"forum", u"M3 4h12v9H7.5L3 16.5z M18 8h3v12.5L17.5 17H9v-1.5"},
    {u"school", u"M2 9l10-5 10 5-10 5z M6 11v5c0 1.5 3 3 6 3s6-1.5 6-3v-5 M22 9v6"},
    {u"exit", u"M10 4H5v16h5 M15 8l4 4-4 4 M19 12H9"},
    {u"brush", u"M14 3l7 7-4 1-4-4z M13 7l-7 7c-1.5 1.5-1.5 3 0 4.5s3 1.5 4.5 0l7-7 M7 14.5l2.5 2.5"},
    {u"delete-forever", u"M4 7h16 M9 7V4h6v3 M6 7l1 13h10l1-13 M10 11l4 5 M14 11l-4 5"},
    {u"gif", u"M3 5h18v14H3z M10 10H8v4h2v-2 M13 10v4 M16 14v-4h2.5 M16 12h2"},
    {u"double-check", u"M2 12.5l4.5 4.5L15 8 M11 15.5l1.5 1.5L21 8"},
    {u"arrow-up", u"M12 20V5 M6 11l6-6 6 6"},
    {u"broken-image", u"M3 5h18v6 M3 5v14h7 M21 15v4h-7 M3 16l5-5 4 4 M13 12l-2 4 3 2-1 3 M15.5 9.5h.01"},
};

// Largest stroke width parseId accepts for w, in grid units: render sets the pen after scaling the
// painter, so the width grows with the picture.
constexpr double MaxStrokeWidth = 8;

// Exactly eight hex digits, alpha first.
std::optional<QColor> parseColor(const QString &text)
{
    // The length check and the digit loop leave toUInt nothing but eight hex digits, so the value
    // fits in 32 bits and either case is taken: "80ffffff" and "80FFFFFF" give the same colour.
    if (text.size() != 8)
        return std::nullopt;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F')))
            return std::nullopt;
    }
    return QColor::fromRgba(text.toUInt(nullptr, 16));
}

QString hexArgb(const QColor &color)
{
    // Zero-padded to eight lowercase hex digits so that a colour with a small alpha still passes
    // parseColor; fully transparent black becomes "00000000".
    return QStringLiteral("%1").arg(color.rgba(), 8, 16, QLatin1Char('0'));
}

// An SVG path ("M3 5h18v14H3z ...": the commands M L H V C S Q T A Z, absolute and relative)
// as a painter path; nullopt when the text is malformed.
class PathReader
{
public:
    explicit PathReader(QStringView text) : m_text(text) {}

    std::optional<QPainterPath> read()
    {
        QPainterPath path;
        // Odd-even filling turns a closed outline drawn inside another into a hole, such as the
        // pupil inside the eye outline, whenever render gives the icon a fill.
        path.setFillRule(Qt::OddEvenFill);
        // All three start at the origin, so a relative first move counts from (0, 0). lastControl
        // holds the previous curve's last control point in absolute coordinates, for S and T to
        // reflect.
        QPointF current, start, lastControl;
        // The command of the last segment read, which decides whether S or T reflect lastControl
        // or use the current point.
        QChar previous;
        QChar command;
        skipSpace();
        // Each pass reads one segment. A number where a letter could stand repeats the last
        // command, so "h8 8" draws two horizontal lines.
        while (m_pos < m_text.size()) {
            const QChar c = m_text[m_pos];
            if (c.isLetter()) {
                command = c;
                ++m_pos;
            } else if (command.isNull() || command == u'z' || command == u'Z') {
                return std::nullopt; // numbers without a command
            } else if (command == u'M') {
                command = u'L'; // coordinates after a move are lines
            } else if (command == u'm') {
                command = u'l';
            }
            const bool relative = command.isLower();
            // Relative commands add the current point to each coordinate pair they read; absolute
            // ones add nothing.
            const QPointF origin = relative ? current : QPointF();
            switch (command.toUpper().unicode()) {
            case u'M': {
                const auto p = point();
                if (!p)
                    return std::nullopt;
                // start keeps where this subpath began, so that Z can return to it.
                current = start = origin + *p;
                path.moveTo(current);
                break;
            }
            case u'L': {
                const auto p = point();
                if (!p)
                    return std::nullopt;
                current = origin + *p;
                path.lineTo(current);
                break;
            }
            case u'H': {
                const auto x = number();
                if (!x)
                    return std::nullopt;
                // H and V change one coordinate and keep the other: "h-3" from (14, 8) ends at
                // (11, 8).
                current.setX(relative ? current.x() + *x : *x);
                path.lineTo(current);
                break;
            }
            case u'V': {
                const auto y = number();
                if (!y)
                    return std::nullopt;
                current.setY(relative ? current.y() + *y : *y);
                path.lineTo(current);
                break;
            }
            case u'C':
            case u'S': {
                std::optional<QPointF> c1;
                if (command.toUpper() == u'C') {
                    c1 = point();
                    if (c1)
                        *c1 += origin;
                } else {
                    // After a C or S, the first control point is the previous last control point
                    // reflected through the current point: current (10, 10) and lastControl (8, 6)
                    // give (12, 14). After any other command it is the current point itself.
                    const bool smooth = previous.toUpper() == u'C' || previous.toUpper() == u'S';
                    c1 = smooth ? 2 * current - lastControl : current;
                }
                const auto c2 = point();
                const auto end = point();
                if (!c1 || !c2 || !end)
                    return std::nullopt;
                // Kept absolute so that a following S can reflect it.
                lastControl = origin + *c2;
                current = origin + *end;
                path.cubicTo(*c1, lastControl, current);
                break;
            }
            case u'Q':
            case u'T': {
                std::optional<QPointF> c1;
                if (command.toUpper() == u'Q') {
                    c1 = point();
                    if (c1)
                        *c1 += origin;
                } else {
                    const bool smooth = previous.toUpper() == u'Q' || previous.toUpper() == u'T';
                    c1 = smooth ? 2 * current - lastControl : current;
                }
                const auto end = point();
                if (!c1 || !end)
                    return std::nullopt;
                // Q keeps its own control point and T keeps the reflected one, so a chain of T
                // segments goes on reflecting.
                lastControl = *c1;
                current = origin + *end;
                path.quadTo(*c1, current);
                break;
            }
            case u'A': {
                // Flags are read as single characters, so the compact "a9 9 0 10 0-18" reads the
                // same as "a9 9 0 1 0 0-18".
                const auto rx = number(), ry = number(), rotation = number();
                const auto large = flag(), sweep = flag();
                const auto end = point();
                if (!rx || !ry || !rotation || !large || !sweep || !end)
                    return std::nullopt;
                const QPointF to = origin + *end;
                arcTo(path, current, to, *rx, *ry, *rotation, *large, *sweep);
                current = to;
                break;
            }
            case u'Z':
                path.closeSubpath();
                // Later relative commands count from the subpath's start, because Z moves the
                // current point back there.
                current = start;
                break;
            default:
                return std::nullopt;
            }
            // Updated after every segment, implicit repeats included, so an S right after a C with
            // several coordinate groups still reflects the last one.
            previous = command;
            skipSpace();
        }
        return path;
    }

private:
    void skipSpace()
    {
        // Commas count as spaces, so "9,9" and "9 9" read alike.
        while (m_pos < m_text.size() && (m_text[m_pos].isSpace() || m_text[m_pos] == u','))
            ++m_pos;
    }

    // Scans the longest number at the position (optional sign, digits, optional fraction, optional
    // exponent), then converts just that span. So "-2.34-5.66" reads as -2.34 then -5.66, and
    // ".5.5" as .5 then .5.
    std::optional<double> number()
    {
        skipSpace();
        const qsizetype begin = m_pos;
        auto digits = [&] {
            const qsizetype from = m_pos;
            while (m_pos < m_text.size() && m_text[m_pos].isDigit())
                ++m_pos;
            return m_pos > from;
        };
        if (m_pos < m_text.size() && (m_text[m_pos] == u'-' || m_text[m_pos] == u'+'))
            ++m_pos;
        bool any = digits();
        if (m_pos < m_text.size() && m_text[m_pos] == u'.') {
            ++m_pos;
            any = digits() || any;
        }
        // A sign or a dot with no digit at all, such as "-.", is not a number.
        if (!any)
            return std::nullopt;
        if (m_pos < m_text.size() && (m_text[m_pos] == u'e' || m_text[m_pos] == u'E')) {
            ++m_pos;
            if (m_pos < m_text.size() && (m_text[m_pos] == u'-' || m_text[m_pos] == u'+'))
                ++m_pos;
            // An e with no digits after it fails the number, rather than being left for the
            // command loop.
            if (!digits())
                return std::nullopt;
        }
        bool ok = false;
        const double value = m_text.mid(begin, m_pos - begin).toDouble(&ok);
        return ok ? std::optional(value) : std::nullopt;
    }

    std::optional<QPointF> point()
    {
        const auto x = number();
        // y is read only when x succeeded.
        const auto y = x ? number() : std::nullopt;
        return y ? std::optional(QPointF(*x, *y)) : std::nullopt;
    }

    std::optional<bool> flag()
    {
        skipSpace();
        // A flag is exactly one character, and no separator is needed after it.
        if (m_pos < m_text.size() && (m_text[m_pos] == u'0' || m_text[m_pos] == u'1'))
            return m_text[m_pos++] == u'1';
        return std::nullopt;
    }

    // An elliptical arc from `from` to `to` as cubic curves of at most a quarter turn each.
    static void arcTo(QPainterPath &path, QPointF from, QPointF to, double rx, double ry,
                      double rotationDegrees, bool large, bool sweep)
    {
        // Negative radii act like positive ones. Identical endpoints draw nothing, and a zero
        // radius draws a straight line.
        rx = std::abs(rx);
        ry = std::abs(ry);
        if (from == to)
            return;
        if (rx == 0 || ry == 0) {
            path.lineTo(to);
            return;
        }
        const double phi = qDegreesToRadians(rotationDegrees);
        const double cosPhi = std::cos(phi), sinPhi = std::sin(phi);
        // the centre, in the ellipse's own frame
        const double dx = (from.x() - to.x()) / 2, dy = (from.y() - to.y()) / 2;
        // x1, y1 is the half-chord turned into the ellipse's own axes.
        const double x1 = cosPhi * dx + sinPhi * dy, y1 = -sinPhi * dx + cosPhi * dy;
        // lambda above 1 means the radii are too small to span the chord, so both are scaled by
        // its square root until they just reach. For the clock circle from (12, 21) to (12, 3)
        // with radius 9, x1 = 0, y1 = 9 and lambda is exactly 1, so nothing is scaled.
        const double lambda = (x1 * x1) / (rx * rx) + (y1 * y1) / (ry * ry);
        if (lambda > 1) {
            rx *= std::sqrt(lambda);
            ry *= std::sqrt(lambda);
        }
        const double num = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
        const double den = rx * rx * y1 * y1 + ry * ry * x1 * x1;
        // k scales the centre's offset from the chord midpoint. max(0, …) keeps rounding from
        // giving a tiny negative square root, and the sign picks the one of the two possible
        // centres that fits the flags. In the clock example num is 0, so the centre is the
        // midpoint (12, 12).
        double k = den > 0 ? std::sqrt(std::max(0.0, num / den)) : 0;
        if (large == sweep)
            k = -k;
        const double cx1 = k * rx * y1 / ry, cy1 = -k * ry * x1 / rx;
        const double cx = cosPhi * cx1 - sinPhi * cy1 + (from.x() + to.x()) / 2;
        const double cy = sinPhi * cx1 + cosPhi * cy1 + (from.y() + to.y()) / 2;
        auto angle = [](double ux, double uy, double vx, double vy) {
            return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
        };
        // theta is the start angle and delta the signed turn to the end point, both taken as atan2
        // of the cross and dot products of unit vectors.
        const double theta = angle(1, 0, (x1 - cx1) / rx, (y1 - cy1) / ry);
        double delta = angle((x1 - cx1) / rx, (y1 - cy1) / ry, (-x1 - cx1) / rx, (-y1 - cy1) / ry);
        // sweep 1 needs a positive delta and sweep 0 a negative one, so a full turn is added or
        // taken away when the sign disagrees.
        if (!sweep && delta > 0)
            delta -= 2 * M_PI;
        else if (sweep && delta < 0)
            delta += 2 * M_PI;
        // One cubic per quarter turn or part of one. The 1e-9 keeps an exact half turn, such as
        // the clock's delta of ±pi, at 2 segments when rounding leaves the ratio just above 2.
        const int segments = int(std::ceil(std::abs(delta) / (M_PI / 2) - 1e-9));
        const double step = delta / segments;
        // t is how far each control point lies along the tangent, as a fraction of the radius, for
        // a cubic that follows an arc of angle step; a quarter turn gives about 0.552.
        const double t = 4.0 / 3.0 * std::tan(step / 4);
        auto onEllipse = [&](double ex, double ey) {
            return QPointF(cx + cosPhi * ex - sinPhi * ey, cy + sinPhi * ex + cosPhi * ey);
        };
        double a = theta;
        for (int i = 0; i < segments; ++i) {
            const double b = a + step;
            const double cosA = std::cos(a), sinA = std::sin(a);
            const double cosB = std::cos(b), sinB = std::sin(b);
            const QPointF c1 = onEllipse(rx * (cosA - t * sinA), ry * (sinA + t * cosA));
            const QPointF c2 = onEllipse(rx * (cosB + t * sinB), ry * (sinB - t * cosB));
            // The last segment ends exactly on `to`, so rounding in the trigonometry leaves no gap
            // before the next command.
            const QPointF end = i + 1 == segments ? to : onEllipse(rx * cosB, ry * sinB);
            path.cubicTo(c1, c2, end);
            a = b;
        }
    }

    QStringView m_text;
    qsizetype m_pos = 0;
};

} // namespace

IconImageProvider::IconImageProvider() : QQuickImageProvider(QQmlImageProviderBase::Image) {}

// Names come in table order.
QStringList IconImageProvider::names()
{
    QStringList names;
    for (const auto &entry : Paths)
        names.append(entry.first.toString());
    return names;
}

QString IconImageProvider::pathOf(QStringView name)
{
    // Linear search over the table; the first entry with the name wins.
    for (const auto &[key, path] : Paths) {
        if (key == name)
            return path.toString();
    }
    return {};
}

std::optional<IconStyle> IconImageProvider::parseId(const QString &id)
{
    // The name is everything before the first "?". With no "?", the whole id is the name and the
    // query is empty, which then fails for want of c.
    const qsizetype mark = id.indexOf(QLatin1Char('?'));
    IconStyle style;
    style.name = mark < 0 ? id : id.left(mark);
    const QUrlQuery query(mark < 0 ? QString() : id.mid(mark + 1));
    bool haveColor = false, haveStroke = false, haveFill = false;
    const auto items = query.queryItems(QUrl::FullyDecoded);
    for (const auto &[key, value] : items) {
        // Each key is taken once: a second c, w or f reaches the final else and rejects the whole
        // address, as any other key does.
        if (key == QLatin1String("c") && !haveColor) {
            const auto color = parseColor(value);
            if (!color)
                return std::nullopt;
            style.color = *color;
            haveColor = true;
        } else if (key == QLatin1String("f") && !haveFill) {
            const auto color = parseColor(value);
            if (!color)
                return std::nullopt;
            style.fill = *color;
            haveFill = true;
        } else if (key == QLatin1String("w") && !haveStroke) {
            bool ok = false;
            const double width = value.toDouble(&ok);
            // Refuses non-numbers, NaN, infinities and widths outside 0 to MaxStrokeWidth. A width
            // of 0 passes and makes render draw no stroke.
            if (!ok || !std::isfinite(width) || width < 0 || width > MaxStrokeWidth)
                return std::nullopt;
            style.strokeWidth = width;
            haveStroke = true;
        } else {
            return std::nullopt; // unknown or repeated
        }
    }
    // Only c is required; without w the width stays 2, and without f the fill stays transparent.
    if (!haveColor)
        return std::nullopt;
    return style;
}

QImage IconImageProvider::render(const IconStyle &style, QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // Starts fully transparent, so an unknown name or an unreadable path still gives a picture of
    // the size asked for, only with no ink.
    image.fill(Qt::transparent);
    const QString path = pathOf(style.name);
    if (path.isEmpty() || size.isEmpty())
        return image;
    const auto outline = PathReader(path).read();
    if (!outline)
        return image;
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Maps the grid onto the picture separately on each axis, so a 48 x 24 request stretches the
    // icon. The pen is scaled with it: w = 2 at 48 x 48 draws 4 pixels wide.
    painter.scale(size.width() / 24.0, size.height() / 24.0);
    // A fill with zero alpha means no brush. The stroke is likewise dropped when its width is 0 or
    // its colour fully transparent, so a fill-only icon needs w=0.
    painter.setBrush(style.fill.alpha() > 0 ? QBrush(style.fill) : QBrush(Qt::NoBrush));
    if (style.strokeWidth > 0 && style.color.alpha() > 0)
        painter.setPen(QPen(style.color, style.strokeWidth, Qt::SolidLine, Qt::RoundCap,
                            Qt::RoundJoin));
    else
        painter.setPen(Qt::NoPen);
    painter.drawPath(*outline);
    return image;
}

QImage IconImageProvider::requestImage(const QString &id, QSize *size, const QSize &requestedSize)
{
    // A rejected address gets a null image and an invalid size.
    const auto style = parseId(id);
    if (!style) {
        if (size)
            *size = QSize();
        return {};
    }
    // A request that gives only one side makes a square: width 32 and height 0 gives 32 x 32. With
    // neither side given, the picture is 24 x 24.
    int width = requestedSize.width() > 0 ? requestedSize.width() : requestedSize.height();
    int height = requestedSize.height() > 0 ? requestedSize.height() : requestedSize.width();
    if (width <= 0 || height <= 0)
        width = height = 24;
    // Each side is capped at MaxSide, so 1000 x 300 becomes 512 x 300, and the size actually drawn
    // is reported back.
    const QSize side(std::min(width, MaxSide), std::min(height, MaxSide));
    if (size)
        *size = side;
    return render(*style, side);
}

IconImages *IconImages::create(QQmlEngine *qmlEngine, QJSEngine *)
{
    // Installs the provider before handing out the singleton, so that this engine can serve the
    // addresses url() gives.
    installOn(qmlEngine);
    return new IconImages();
}

void IconImages::installOn(QQmlEngine *engine)
{
    const QString id = QString::fromLatin1(ProviderId);
    // A null engine is ignored. An engine that already has a provider under this id keeps it, so
    // repeated calls add only one.
    if (engine && !engine->imageProvider(id))
        engine->addImageProvider(id, new IconImageProvider());
}

QUrl IconImages::url(const QString &name, const QColor &color, double strokeWidth,
                     const QColor &fill) const
{
    return urlFor(name, color, strokeWidth, fill);
}

QUrl IconImages::urlFor(const QString &name, const QColor &color, double strokeWidth,
                        const QColor &fill)
{
    QUrl url;
    url.setScheme(QStringLiteral("image"));
    url.setHost(QString::fromLatin1(ProviderId));
    url.setPath(QLatin1Char('/') + name);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("c"), hexArgb(color));
    query.addQueryItem(QStringLiteral("w"), QString::number(strokeWidth, 'g', 6));
    // f is left out for a transparent fill, which render treats as no fill anyway.
    if (fill.alpha() > 0)
        query.addQueryItem(QStringLiteral("f"), hexArgb(fill));
    url.setQuery(query);
    return url;
}

} // namespace zelto::ui
