#pragma once

namespace quenwick
{

// The stretch of the playable range that the waveform shows, and the zoom maths over it.
// The window is kept as a stored start and a length (0: not zoomed); what is shown is always
// clamped into the playable range, so a stored window from another range still maps sensibly.
class ViewRange
{
public:
    ViewRange (double playableStart, double playableEnd, double duration, double storedStart, double length);

    bool isZoomed() const;
    double start() const;       // the first second shown
    double visibleSpan() const; // seconds shown
    double minimumSpan() const; // the closest zoom: 2 ms, or the whole of a shorter file
    double zoomLevel() const;   // 0 not zoomed, 1 at the closest zoom, logarithmic between

    double storedStart() const { return stored; }
    double length() const { return span; }

    // Each operation returns true when it set the window (which the owner then takes over and
    // announces), false when it left it as it was.
    bool reset();
    bool zoomBy (double amount, double anchorFraction); // > 0 in, < 0 out; -1 and below: all
    bool zoomAbout (int steps, double time);             // 0.4 a step, about the time when shown
    bool setZoomLevel (double level, double centre);
    bool scrollBy (double deltaPixels, double widthPixels);
    bool keepVisible (double time);                       // pages to put it at 15 % of the span
    bool toggleZoomTo (double a, double b);               // a padded span around [a, b], or all

private:
    double playableLength() const;
    double clampedStart (double wanted, double visible) const;

    double first, last, total;
    double stored, span;
};

} // namespace quenwick
