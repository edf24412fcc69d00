/*
 * Draws the interface's pictograms as vector shapes. drawIcon asks iconPathsFor for an icon's
 * geometry, which buildIconPath puts together from small shape helpers and a cache then keeps. An
 * icon is a pair of paths on the 24 unit grid, one to fill and one to stroke; position, size,
 * colour and stroke scale come in only at painting, so one cached entry serves every use. Overlaps
 * in a filled path merge by default, and the icons that need holes switch that path to the
 * even-odd rule.
 */
#include "ui/Icons.h"

#include <cmath>
#include <map>

namespace quenwick
{
namespace
{

constexpr float pi = juce::MathConstants<float>::pi;
constexpr float twoPi = juce::MathConstants<float>::twoPi;

// Adds the points as a new subpath and leaves what the path already holds alone. Closing draws the
// edge back to the first point and makes a joint there instead of two line ends. Whole numbers
// work inside the braces only as constants; an int variable would be a narrowing conversion to
// float.
void addPolyline (juce::Path& path, std::initializer_list<juce::Point<float>> points, bool closed = false)
{
    bool first = true;

    for (auto p : points)
    {
        if (first)
            path.startNewSubPath (p);
        else
            path.lineTo (p);
        first = false;
    }

    if (closed)
        path.closeSubPath();
}

void addLine (juce::Path& path, float x1, float y1, float x2, float y2)
{
    addPolyline (path, { { x1, y1 }, { x2, y2 } });
}

// Two mirrored curves between the corners at x 2.5 and 21.5. The control points at y 5.5 pull the
// upper curve only as far as 0.25 * 12 + 0.75 * 5.5 = 7.125, which leaves room for the circle from
// 8.8 to 15.2 that both eye icons put inside.
void addEyeOutline (juce::Path& path)
{
    path.startNewSubPath (2.5f, 12.0f);
    path.cubicTo (6.0f, 5.5f, 18.0f, 5.5f, 21.5f, 12.0f);
    path.cubicTo (18.0f, 18.5f, 6.0f, 18.5f, 2.5f, 12.0f);
    path.closeSubPath();
}

// The rim has its centre at 10, 10 and a radius of 6.5, so it meets the diagonal at 10 + 6.5 *
// 0.707 = 14.6. The handle starts at 14.8, still within the rim's stroke, so no gap shows. The
// zoom icons centre their marks on the same 10, 10.
void addSearchGlass (juce::Path& stroke)
{
    stroke.addEllipse (3.5f, 3.5f, 13.0f, 13.0f);
    addLine (stroke, 14.8f, 14.8f, 21.0f, 21.0f);
}

// The outline of two crossing bars 2 wide with round caps, as one shape. Stroking the two
// diagonals separately would overlap at the centre, and the even-odd rule would then fill the
// overlap back in, leaving a dot in the middle of the cut-out cross.
void addCrossOutline (juce::Path& path, juce::Point<float> centre, float armLength, float halfWidth)
{
    // Arm directions in screen angles (0 right, clockwise), in clockwise order.
    const float arms[] = { -pi / 4, pi / 4, 3 * pi / 4, 5 * pi / 4 };
    // The edges of neighbouring arms meet one half width from the centre along both arms, hence
    // the root of 2.
    const auto innerDistance = halfWidth * std::sqrt (2.0f);
    auto at = [] (juce::Point<float> from, float angle, float distance)
    {
        return from + juce::Point<float> (std::cos (angle), std::sin (angle)) * distance;
    };

    // Starts in the notch before the first arm, straight above the centre: with centre 12, 12 and
    // half width 1 that is 12, 10.59.
    path.startNewSubPath (at (centre, arms[0] - pi / 4, innerDistance));

    // Each pass walks one arm clockwise: out along its near edge, round the cap, and back to the
    // notch shared with the next arm. The last notch, at 5/4 pi + 1/4 pi, is the starting point
    // again.
    for (auto angle : arms)
    {
        const auto end = at (centre, angle, armLength);
        path.lineTo (at (end, angle - pi / 2, halfWidth));
        // Path arcs count from 12 o'clock, a quarter turn behind screen angles.
        path.addCentredArc (end.x, end.y, halfWidth, halfWidth, 0.0f, angle, angle + pi, false);
        path.lineTo (at (centre, angle + pi / 4, innerDistance));
    }

    path.closeSubPath();
}

// The pill is built around the origin so that the rotation turns it in place and the translation
// then sets its centre to x, y. Its corner radius is half its height, which makes the ends
// semicircles.
juce::Path linkLoop (float x, float y)
{
    juce::Path loop;
    loop.addRoundedRectangle (-6.0f, -2.5f, 12.0f, 5.0f, 2.5f);
    loop.applyTransform (juce::AffineTransform::rotation (-pi / 4).translated (x, y));
    return loop;
}

// Turns the ellipse about px, py, which need not be its centre. A negative angle turns
// anticlockwise on screen.
juce::Path turnedEllipse (float x, float y, float w, float h, float angle, float px, float py)
{
    juce::Path ellipse;
    ellipse.addEllipse (x, y, w, h);
    ellipse.applyTransform (juce::AffineTransform::rotation (angle, px, py));
    return ellipse;
}

void addSpeaker (juce::Path& fill)
{
    addPolyline (fill, { { 3, 9 }, { 7, 9 }, { 12.5f, 4.5f }, { 12.5f, 19.5f }, { 7, 15 }, { 3, 15 } }, true);
}

} // namespace

void addCircle (juce::Path& path, float cx, float cy, float radius)
{
    path.addEllipse (cx - radius, cy - radius, 2 * radius, 2 * radius);
}

// The sign of toAngle - fromAngle sets the direction of travel, so an anticlockwise arc needs an
// end angle below its start, if necessary by subtracting a full turn.
void addArcArrow (juce::Path& stroke, juce::Path& fill, float cx, float cy, float radius,
                  float fromAngle, float toAngle, float headLength, float headHalfWidth)
{
    stroke.addCentredArc (cx, cy, radius, radius, 0.0f, fromAngle, toAngle, true);

    const float d = fromAngle < toAngle ? 1.0f : -1.0f;
    // With angles counted from 12 o'clock, the sine gives x and the negative cosine y. For toAngle
    // pi / 2 the end lies right of the centre and the tangent is (0, 1), downwards on screen, as
    // clockwise travel requires; d reverses it for the other direction.
    const juce::Point<float> end (cx + radius * std::sin (toAngle), cy - radius * std::cos (toAngle));
    const juce::Point<float> tangent (std::cos (toAngle), std::sin (toAngle));
    const juce::Point<float> outward (std::sin (toAngle), -std::cos (toAngle));
    const auto halfLength = headLength / 2;

    // The head straddles the end of the arc: at length 3.6 its tip lies 1.8 beyond the end and its
    // base 1.8 before it, along the tangent.
    fill.addTriangle (end + tangent * (d * halfLength),
                      end - tangent * (d * halfLength) - outward * (d * headHalfWidth),
                      end - tangent * (d * halfLength) + outward * (d * headHalfWidth));
}

// A case that sets no strokeWidth keeps the default of 2. A number without a case gives two empty
// paths, which drawIcon skips.
IconPaths buildIconPath (int icon)
{
    IconPaths p;
    auto& fill = p.fill;
    auto& stroke = p.stroke;

    switch (icon)
    {
        case IconId::play:
            fill.addTriangle (6.5f, 4.0f, 20.0f, 12.0f, 6.5f, 20.0f);
            break;

        case IconId::pause:
            fill.addRoundedRectangle (5.5f, 4.0f, 4.5f, 16.0f, 1.0f);
            fill.addRoundedRectangle (14.0f, 4.0f, 4.5f, 16.0f, 1.0f);
            break;

        case IconId::stop:
            fill.addRoundedRectangle (5.0f, 5.0f, 14.0f, 14.0f, 1.5f);
            break;

        case IconId::back:
            // Anticlockwise from -0.55 to 0.75 less a full turn, which leaves a gap of 0.55 + 0.75
            // = 1.3 radians at the top. The forward icon is its mirror image.
            addArcArrow (stroke, fill, 12.0f, 12.5f, 8.0f, -0.55f, 0.75f - twoPi, 3.6f, 2.6f);
            break;

        case IconId::forward:
            addArcArrow (stroke, fill, 12.0f, 12.5f, 8.0f, 0.55f, twoPi - 0.75f, 3.6f, 2.6f);
            break;

        case IconId::reset:
            addArcArrow (stroke, fill, 12.0f, 12.5f, 7.5f, -1.1f, 0.35f - twoPi, 6.5f, 4.2f);
            p.strokeWidth = 2.4f;
            break;

        case IconId::notes:
            addPolyline (stroke, { { 5, 3 }, { 15, 3 }, { 19, 7 }, { 19, 21 }, { 5, 21 } }, true);
            addLine (stroke, 8.0f, 10.0f, 16.0f, 10.0f);
            addLine (stroke, 8.0f, 13.5f, 16.0f, 13.5f);
            addLine (stroke, 8.0f, 17.0f, 13.0f, 17.0f);
            p.strokeWidth = 1.8f;
            break;

        case IconId::keyboard:
            fill.addRectangle (6.5f, 4.5f, 3.0f, 8.5f);
            fill.addRectangle (14.5f, 4.5f, 3.0f, 8.5f);
            stroke.addRoundedRectangle (3.0f, 4.0f, 18.0f, 16.0f, 1.5f);
            // The dividers start at y 13, where the filled blocks end (4.5 + 8.5).
            addLine (stroke, 9.0f, 13.0f, 9.0f, 20.0f);
            addLine (stroke, 15.0f, 13.0f, 15.0f, 20.0f);
            p.strokeWidth = 1.6f;
            break;

        case IconId::eye:
            addEyeOutline (stroke);
            stroke.addEllipse (8.8f, 8.8f, 6.4f, 6.4f);
            p.strokeWidth = 1.7f;
            break;

        case IconId::eyeFilled:
            addEyeOutline (fill);
            fill.addEllipse (8.8f, 8.8f, 6.4f, 6.4f);
            // Under the even-odd rule the area inside both shapes counts as outside, so the circle
            // becomes a hole. Non-zero winding could fill it in.
            fill.setUsingNonZeroWinding (false);
            break;

        case IconId::warning:
            // The dot belongs to the fill path, so strokeScale thickens the bar above it but not
            // the dot.
            fill.addEllipse (10.8f, 16.3f, 2.4f, 2.4f);
            addPolyline (stroke, { { 12, 3.5f }, { 22, 20.5f }, { 2, 20.5f } }, true);
            addLine (stroke, 12.0f, 9.0f, 12.0f, 14.5f);
            p.strokeWidth = 1.8f;
            break;

        case IconId::search:
            addSearchGlass (stroke);
            break;

        case IconId::zoomIn:
            addSearchGlass (stroke);
            addLine (stroke, 6.8f, 10.0f, 13.2f, 10.0f);
            addLine (stroke, 10.0f, 6.8f, 10.0f, 13.2f);
            break;

        case IconId::zoomOut:
            addSearchGlass (stroke);
            addLine (stroke, 6.8f, 10.0f, 13.2f, 10.0f);
            break;

        case IconId::clear:
            stroke.addEllipse (3.5f, 3.5f, 17.0f, 17.0f);
            addLine (stroke, 8.8f, 8.8f, 15.2f, 15.2f);
            addLine (stroke, 15.2f, 8.8f, 8.8f, 15.2f);
            p.strokeWidth = 1.8f;
            break;

        case IconId::remove:
            fill.addEllipse (3.0f, 3.0f, 18.0f, 18.0f);
            // The arms end 3.2 from the centre on both axes, at 8.8 and 15.2, the same points the
            // clear icon's cross uses.
            addCrossOutline (fill, { 12.0f, 12.0f }, 3.2f * std::sqrt (2.0f), 1.0f);
            fill.setUsingNonZeroWinding (false);
            break;

        case IconId::addFiles:
            addPolyline (stroke, { { 5, 11 }, { 5, 20 }, { 19, 20 }, { 19, 11 } });
            addLine (stroke, 12.0f, 3.0f, 12.0f, 14.5f);
            addPolyline (stroke, { { 8.5f, 11 }, { 12, 14.5f }, { 15.5f, 11 } });
            p.strokeWidth = 1.8f;
            break;

        case IconId::sort:
            addLine (stroke, 8.0f, 20.0f, 8.0f, 4.5f);
            addPolyline (stroke, { { 4.5f, 8 }, { 8, 4.5f }, { 11.5f, 8 } });
            addLine (stroke, 16.0f, 4.0f, 16.0f, 19.5f);
            addPolyline (stroke, { { 12.5f, 16 }, { 16, 19.5f }, { 19.5f, 16 } });
            p.strokeWidth = 1.8f;
            break;

        case IconId::chevronRight:
            addPolyline (stroke, { { 9, 5.5f }, { 15.5f, 12 }, { 9, 18.5f } });
            p.strokeWidth = 2.2f;
            break;

        case IconId::chevronDown:
            addPolyline (stroke, { { 5.5f, 9 }, { 12, 15.5f }, { 18.5f, 9 } });
            p.strokeWidth = 2.2f;
            break;

        case IconId::newGroup:
            addLine (stroke, 3.0f, 6.0f, 14.0f, 6.0f);
            addLine (stroke, 3.0f, 12.0f, 12.0f, 12.0f);
            addLine (stroke, 3.0f, 18.0f, 10.0f, 18.0f);
            addLine (stroke, 18.0f, 12.0f, 18.0f, 20.0f);
            addLine (stroke, 14.0f, 16.0f, 22.0f, 16.0f);
            p.strokeWidth = 1.8f;
            break;

        case IconId::loop:
            // Two anticlockwise arcs, the first down the left side and the second up the right.
            // Each sweeps pi - 0.8 radians, leaving gaps of 0.8 at top and bottom for the heads.
            addArcArrow (stroke, fill, 12.0f, 12.0f, 8.0f, -0.4f, 0.4f - pi, 3.6f, 2.6f);
            addArcArrow (stroke, fill, 12.0f, 12.0f, 8.0f, pi - 0.4f, 0.4f, 3.6f, 2.6f);
            p.strokeWidth = 1.9f;
            break;

        case IconId::volumeLow:
            addSpeaker (fill);
            break;

        case IconId::volumeHigh:
            addSpeaker (fill);
            // The arcs run from 0.6 to pi - 0.6, symmetric about 3 o'clock. Each starts its own
            // subpath; otherwise lines would connect one arc to the next.
            for (auto radius : { 3.5f, 6.5f, 9.5f })
                stroke.addCentredArc (13.0f, 12.0f, radius, radius, 0.0f, 0.6f, pi - 0.6f, true);
            p.strokeWidth = 1.6f;
            break;

        case IconId::slow:
            fill.startNewSubPath (5.0f, 15.0f);
            fill.cubicTo (5.0f, 9.0f, 10.0f, 6.0f, 13.5f, 6.0f);
            fill.cubicTo (17.5f, 6.0f, 20.0f, 9.5f, 20.0f, 15.0f);
            fill.closeSubPath();
            // Overlaps the body above (y 14.5 against 15) and the blocks below (16.7 against
            // 16.5), so no seam shows between the parts.
            fill.addRoundedRectangle (3.5f, 14.5f, 18.5f, 2.2f, 1.0f);
            fill.addEllipse (19.3f, 11.8f, 4.4f, 4.4f);
            fill.addRectangle (7.0f, 16.5f, 2.6f, 2.8f);
            fill.addRectangle (15.5f, 16.5f, 2.6f, 2.8f);
            break;

        case IconId::fast:
            fill.addEllipse (4.0f, 11.0f, 13.0f, 8.0f);
            fill.addEllipse (14.3f, 9.3f, 6.4f, 6.4f);
            // The pivot is the ellipse's lowest point (15.5 + 1.3, 3 + 8), which lies inside the
            // round shape before it, so tilting moves the top and keeps the base attached.
            fill.addPath (turnedEllipse (15.5f, 3.0f, 2.6f, 8.0f, -0.35f, 16.8f, 11.0f));
            fill.addPath (turnedEllipse (18.2f, 3.6f, 2.6f, 8.0f, -0.05f, 19.5f, 11.6f));
            fill.addEllipse (2.5f, 14.5f, 3.5f, 3.0f);
            fill.addRectangle (7.0f, 17.5f, 2.4f, 2.2f);
            fill.addRectangle (13.0f, 17.5f, 2.4f, 2.2f);
            break;

        case IconId::video:
            stroke.addRoundedRectangle (2.5f, 6.5f, 13.0f, 11.0f, 2.0f);
            // Left open because both ends lie on the rectangle's right edge, 2.5 + 13 = 15.5.
            addPolyline (stroke, { { 15.5f, 10.5f }, { 21.5f, 7 }, { 21.5f, 17 }, { 15.5f, 13.5f } });
            p.strokeWidth = 1.8f;
            break;

        case IconId::link:
            stroke.addPath (linkLoop (9.5f, 14.5f));
            stroke.addPath (linkLoop (14.5f, 9.5f));
            p.strokeWidth = 1.8f;
            break;

        default:
            break;
    }

    return p;
}

const IconPaths& iconPathsFor (int icon)
{
    static std::map<int, IconPaths> cache;

    // Unknown numbers are cached too, as empty paths. Entries are never erased and map nodes do
    // not move on insertion, so the returned references stay valid.
    if (auto found = cache.find (icon); found != cache.end())
        return found->second;

    return cache.emplace (icon, buildIconPath (icon)).first->second;
}

void drawIcon (juce::Graphics& g, int icon, juce::Rectangle<float> area, juce::Colour colour, float strokeScale)
{
    const auto& paths = iconPathsFor (icon);
    const auto s = juce::jmin (area.getWidth(), area.getHeight()) / 24.0f;

    // Written as a negation so that a NaN size is turned away along with zero and negative ones.
    if (! (s > 0.0f))
        return;

    // Centres the grid along the longer side: an area 48 x 24 gives s = 1 and an x offset of (48 -
    // 24) / 2 = 12.
    const auto transform = juce::AffineTransform::scale (s).translated (area.getX() + (area.getWidth() - 24.0f * s) / 2.0f,
                                                                         area.getY() + (area.getHeight() - 24.0f * s) / 2.0f);
    g.setColour (colour);

    if (! paths.fill.isEmpty())
        g.fillPath (paths.fill, transform);

    // The transform is applied to the points before stroking and does not widen the line, so the
    // thickness needs s itself: a width of 1.8 in a 16 pixel area becomes 1.2 pixels.
    if (! paths.stroke.isEmpty())
        g.strokePath (paths.stroke,
                      juce::PathStrokeType (s * paths.strokeWidth * strokeScale, juce::PathStrokeType::curved,
                                            paths.roundCaps ? juce::PathStrokeType::rounded : juce::PathStrokeType::butt),
                      transform);
}

} // namespace quenwick
