/*
 * Draws a track's waveform with its loop, notes and markers, or the incoming peaks while the model
 * records. What changes seldom is painted into one cached picture, and the playhead and the
 * play-start mark are drawn over it, so that playback repaints just a few columns. A key lists the
 * state the picture was made from: refresh and paint compare it with the model's present state,
 * and a difference leads to a new picture. Every time-to-pixel step goes through one mapping of
 * view start, span, duration and width, which keeps drawing and hit tests in agreement. The
 * positions last shown are remembered so that the columns they leave can be cleared.
 */
#include "views/waveform/WaveformCanvas.h"

#include <cmath>
#include <cstring>

#include "library/LibraryStore.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"
#include "ui/UiDrawing.h"

namespace quenwick
{
namespace
{

// Colours of this view, written dark first as the design gives them.
juce::Colour pick (juce::uint32 dark, juce::uint32 light)
{
    return juce::Colour (isDarkMode() ? dark : light);
}

// Rounds to the nearest half pixel: 10.3 becomes 10.5 and 10.2 becomes 10.
float halfPixel (float x)
{
    return std::round (2.0f * x) / 2.0f;
}

juce::Colour loopBandColour()      { return pick (0xff4a6fa5, 0xff2e3f8e); }
juce::Colour loopEdgeColour()      { return pick (0xff8fb6e8, 0xff1e2a5e); }
juce::Colour waveformColour()      { return pick (0xff9fb0c0, 0xff4a4e57); }
juce::Colour loopWaveformColour()  { return pick (0xffd6e6ff, 0xffa9bdf2); }
juce::Colour playStartColour()     { return pick (0xffff6b6b, 0xffd93a3a); }
juce::Colour playheadColour()      { return pick (0xfff9ae58, 0xff64a8de); }
juce::Colour recordingColour()     { return pick (0xd99fb0c0, 0xd94a4e57); }

// Full-height spans go on whole pixels: a span's edge between two pixels shows nothing worth
// the renderer's slower path for fractional rectangles.
void fillSpan (juce::Graphics& g, float left, float right, int height)
{
    // Each edge is rounded by itself, not the width, so two spans that share an edge meet without
    // a gap or an overlap: 10.4 to 20.6 fills columns 10 up to 21, and a span starting at 20.6
    // begins at 21.
    g.fillRect (juce::Rectangle<int>::leftTopRightBottom ((int) std::lround (left), 0, (int) std::lround (right), height));
}

} // namespace

// The canvas keeps a plain pointer to the model and registers as its listener. The destructor
// unregisters through the same pointer, so the model must outlive the canvas.
WaveformCanvas::WaveformCanvas (PlayerModel& m) : model (&m)
{
    setComponentID ("waveform-canvas");
    // It fills itself: nothing behind it is painted when only the playhead moves.
    setOpaque (true);
    model->addListener (this);
}

WaveformCanvas::~WaveformCanvas()
{
    model->removeListener (this);
}

//==============================================================================
double WaveformCanvas::visibleSpanSeconds() const
{
    return TimelineMapping::visibleSpan (model->playableStart(), model->playableEnd(), model->currentView().length());
}

// A snapshot by value. The drawing methods are handed one mapping for the whole paint, so all
// parts of a picture share the same view even though each could ask the model again.
TimelineMapping WaveformCanvas::mapping() const
{
    return { model->viewStart(), visibleSpanSeconds(), model->duration(), (float) getWidth() };
}

float WaveformCanvas::timeToX (double seconds) const
{
    return mapping().timeToX (seconds);
}

double WaveformCanvas::xToTime (float x) const
{
    return mapping().xToTime (x);
}

// Each side is chosen separately: while a drag previews B alone, A still comes from the loop.
// Either side may be empty, so callers test isRange or has_value before using them.
WaveformCanvas::Edges WaveformCanvas::edges() const
{
    return { model->getSelectionPreviewA().has_value() ? model->getSelectionPreviewA() : model->currentLoop().a,
             model->getSelectionPreviewB().has_value() ? model->getSelectionPreviewB() : model->currentLoop().b };
}

// Returns a copy of the notes, or none without a current track. The hit tests use it; painting
// goes through findTrack instead to avoid the copy.
std::vector<Lick> WaveformCanvas::currentNotes() const
{
    if (const auto track = model->currentTrack())
        return track->licks;
    return {};
}

juce::Rectangle<float> WaveformCanvas::markerFlagRect (const Marker& marker) const
{
    // A marker being dragged is placed at its preview time, as drawMarkers does, so that the hit
    // test finds the flag where it is seen.
    const auto& preview = model->getMarkerDragPreview();
    const auto time = preview.has_value() && preview->markerId == marker.id ? preview->time : marker.time;
    return WaveformGeometry::markerFlagRect (timeToX (time));
}

juce::Rectangle<float> WaveformCanvas::markerRemoveBox (juce::Rectangle<float> flag)
{
    return WaveformGeometry::markerRemoveBox (flag);
}

// Where flags overlap, the first marker in the model's order wins. The result is a copy and stays
// valid if the markers change.
std::optional<Marker> WaveformCanvas::markerAt (juce::Point<float> point) const
{
    for (const auto& marker : model->currentMarkers())
        if (WaveformGeometry::hitsMarker (markerFlagRect (marker).getCentreX(), point))
            return marker;
    return std::nullopt;
}

std::optional<Lick> WaveformCanvas::noteChipAt (juce::Point<float> point) const
{
    const auto m = mapping();
    for (const auto& note : currentNotes())
        if (WaveformGeometry::hitsNoteChip (m.timeToX (note.a), (float) getHeight(), point))
            return note;
    return std::nullopt;
}

juce::Rectangle<float> WaveformCanvas::loopBadgeRect() const
{
    const auto a = edges().a;
    return a.has_value() ? WaveformGeometry::loopBadgeRect (timeToX (*a)) : juce::Rectangle<float>();
}

bool WaveformCanvas::hitLoopBadge (juce::Point<float> point) const
{
    // The badge belongs to an enabled loop with both ends set, so a point over its place hits
    // nothing in other cases.
    const auto e = edges();
    if (! model->currentLoop().enabled || ! e.a.has_value() || ! e.b.has_value())
        return false;
    return WaveformGeometry::hitsLoopBadge (timeToX (*e.a), point);
}

//==============================================================================
void WaveformCanvas::positionChanged (double)
{
    if (! model->isRecording())
        followPlayhead (mapping());
}

void WaveformCanvas::timelineChanged()
{
    repaintAll();
}

// Decides how much to repaint after a change in the model: everything when recording starts or
// ends or the picture's key no longer matches, otherwise just the columns of the two lines.
void WaveformCanvas::refresh()
{
    const auto recording = model->isRecording();
    if (recording != recordingShown)
    {
        recordingShown = recording;
        repaintAll();
        return;
    }

    // The live recording is repainted by its banner's tick.
    if (recording)
        return;

    const auto m = mapping();
    // There is no graphics context to ask for the pixel scale here, so the scale of the last
    // picture is used; a change of scale is noticed by the next paint.
    if (! layerKey.has_value() || ! (layerKeyFor (m, layerKey->scale) == *layerKey))
        repaintAll();
    else
        followPlayhead (m);
}

void WaveformCanvas::lookAndFeelChanged()
{
    // The palette may have been applied anew.
    ++layerVersion;
    repaintAll();
}

// The flag tells paint that the whole canvas is already due. Without it, paint would take its new
// picture for one made under a partial repaint and ask for another full one.
void WaveformCanvas::repaintAll()
{
    wholeRepaintPending = true;
    repaint();
}

// Rounded to a whole column, so playhead steps of less than a pixel compare as equal and repaint
// nothing. The range test is written in the positive and negated, which also turns away a position
// that is not a number.
std::optional<int> WaveformCanvas::playheadX (const TimelineMapping& m) const
{
    if (m.duration <= 0.0)
        return std::nullopt;

    const auto x = m.timeToX (model->getPlayhead());
    if (! (x >= 0.0f && x <= (float) getWidth()))
        return std::nullopt;
    return (int) std::lround (x);
}

std::optional<float> WaveformCanvas::playStartX (const TimelineMapping& m) const
{
    if (! model->getPlayStart().has_value() || m.duration <= 0.0)
        return std::nullopt;

    const auto x = m.timeToX (*model->getPlayStart());
    // Hidden while the playhead covers it.
    if (! (x >= 0.0f && x <= (float) getWidth()) || std::abs (x - m.timeToX (model->getPlayhead())) < 1.0f)
        return std::nullopt;
    return halfPixel (x);
}

// One extra column on each side at a scale such as 1.25 or 1.5, none at 1 or 2.
int WaveformCanvas::sparePixels() const
{
    // At a fractional scale the framework rounds a repainted area's edges, and may lose a column.
    const auto scale = juce::Component::getApproximateScaleFactorForComponent (this);
    return scale == std::floor (scale) ? 0 : 1;
}

// For x = 100 this is columns 99 and 100, or 98 to 101 with a spare one. It must cover all that
// drawPlayhead fills, or a moving playhead leaves traces behind.
juce::Rectangle<int> WaveformCanvas::playheadColumns (int x) const
{
    // The 1.5-pixel line centred on the edge between two columns covers those two.
    const auto spare = sparePixels();
    return { x - 1 - spare, 0, 2 + 2 * spare, getHeight() };
}

// For x = 50.5 the area starts at 50 and ends before 58, so it is 8 columns wide. A larger flag in
// drawPlayStartMarker needs a wider area here.
juce::Rectangle<int> WaveformCanvas::playStartColumns (float x) const
{
    // The 1-pixel line about x and the flag, 7 pixels to its right.
    const auto spare = sparePixels();
    const auto left = (int) std::floor (x - 0.5f);
    return { left - spare, 0, (int) std::ceil (x + 7.0f) - left + 2 * spare, getHeight() };
}

void WaveformCanvas::drawPlayhead (juce::Graphics& g, int x)
{
    // What a 1.5-pixel line on the edge draws, without scanning a path: three quarters of each
    // column beside it.
    g.setColour (playheadColour().withMultipliedAlpha (0.75f));
    g.fillRect (x - 1, 0, 2, getHeight());
}

// Repaints the columns a line has left and those it has reached, then remembers the new place.
// Since an unchanged position asks for nothing, paint can call this at its end without causing an
// endless chain of repaints.
void WaveformCanvas::followPlayhead (const TimelineMapping& m)
{
    const auto head = playheadX (m);
    const auto mark = playStartX (m);

    if (head != shownPlayhead)
    {
        if (shownPlayhead.has_value())
            repaint (playheadColumns (*shownPlayhead));
        if (head.has_value())
            repaint (playheadColumns (*head));
        shownPlayhead = head;
    }

    if (mark != shownPlayStart)
    {
        if (shownPlayStart.has_value())
            repaint (playStartColumns (*shownPlayStart));
        if (mark.has_value())
            repaint (playStartColumns (*mark));
        shownPlayStart = mark;
    }
}

// Times are compared exactly: a needless difference costs one rebuild, whereas a tolerance could
// leave an outdated picture on screen. A field added to the key has no effect until it is compared
// here.
bool WaveformCanvas::LayerKey::operator== (const LayerKey& o) const
{
    return trackId == o.trackId && viewStart == o.viewStart && span == o.span && duration == o.duration && width == o.width
        && height == o.height && scale == o.scale && dark == o.dark && loopEnabled == o.loopEnabled && playing == o.playing
        && a == o.a && b == o.b && pyramid == o.pyramid && pyramidSamples == o.pyramidSamples && peaksCount == o.peaksCount
        && hoveredNote == o.hoveredNote && hoveredMarker == o.hoveredMarker && draggedMarker == o.draggedMarker
        && draggedMarkerTime == o.draggedMarkerTime && notesAndMarkers == o.notesAndMarkers && version == o.version;
}

// Gathers the state paintLayer draws from. Whatever is newly drawn into the picture has to be
// entered here too, otherwise a change to it stays invisible until something else forces a
// rebuild.
WaveformCanvas::LayerKey WaveformCanvas::layerKeyFor (const TimelineMapping& m, float scale) const
{
    LayerKey k;
    k.trackId = model->getCurrentTrackId();
    k.viewStart = m.viewStart;
    k.span = m.span;
    k.duration = m.duration;
    k.width = getWidth();
    k.height = getHeight();
    k.scale = scale;
    k.dark = isDarkMode();
    k.loopEnabled = model->currentLoop().enabled;
    k.playing = model->isPlaying();
    const auto e = edges();
    k.a = e.a;
    k.b = e.b;
    // The address shows that the data was replaced, and the sample count shows that it grew in
    // place. The pointer is kept for comparison and is not followed through the key.
    k.pyramid = model->getPyramid().get();
    k.pyramidSamples = model->getPyramid() != nullptr ? (int) model->getPyramid()->samples.size() : 0;
    k.peaksCount = model->getPeaks().has_value() ? (int) model->getPeaks()->mins.size() : 0;
    k.hoveredNote = hoveredNoteId;
    k.hoveredMarker = hoveredMarkerId;
    if (model->getMarkerDragPreview().has_value())
    {
        k.draggedMarker = model->getMarkerDragPreview()->markerId;
        k.draggedMarkerTime = model->getMarkerDragPreview()->time;
    }
    k.version = layerVersion;

    // What is drawn of the notes and markers, without copying the track.
    juce::uint64 hash = 1469598103934665603ull;
    // The running value is multiplied after each item, so the order counts as well: two notes that
    // trade places give a different result, as they should, because later notes are painted over
    // earlier ones.
    const auto mix = [&hash] (juce::uint64 v) { hash = (hash ^ v) * 1099511628211ull; };
    // Takes the bits of the number as they are, so the smallest move of a note or marker changes
    // the hash, with no rounding to hide it.
    const auto mixDouble = [&mix] (double d) { juce::uint64 bits; std::memcpy (&bits, &d, sizeof bits); mix (bits); };
    if (const auto* track = model->getCurrentTrackId().has_value() ? model->findTrack (*model->getCurrentTrackId()) : nullptr)
    {
        for (const auto& note : track->licks)
        {
            mix ((juce::uint64) note.id.hash());
            mixDouble (note.a);
            mixDouble (note.b);
            mix ((juce::uint64) (juce::int64) note.colorLabel);
            mix ((juce::uint64) note.name.hash());
        }
        // A fixed value between the two lists keeps the end of the notes apart from the start of
        // the markers.
        mix (0x6d61726b);
        for (const auto& marker : track->markers)
        {
            mix ((juce::uint64) marker.id.hash());
            mix ((juce::uint64) (juce::int64) marker.number);
            mixDouble (marker.time);
        }
    }
    k.notesAndMarkers = hash;
    return k;
}

// Returns true when a new picture was made, which paint needs to know to refresh the parts outside
// its clip. The same mapping goes into the key and into the painting, so the key describes what
// was really drawn.
bool WaveformCanvas::updateLayer (const TimelineMapping& m, float scale)
{
    auto key = layerKeyFor (m, scale);
    if (layerKey.has_value() && *layerKey == key && layer.isValid())
        return false;

    paintPicture (layer, getWidth(), getHeight(), scale, [this, &m] (juce::Graphics& g) { paintLayer (g, m); });
    layerKey = std::move (key);
    ++layerBuilds;
    return true;
}

void WaveformCanvas::paint (juce::Graphics& g)
{
    if (model->isRecording())
    {
        g.fillAll (Palette::surface());
        drawRecordingWaveform (g);
        // No line is on screen during a recording. Forgetting the old positions means that the
        // first normal paint afterwards treats both lines as newly shown.
        shownPlayhead.reset();
        shownPlayStart.reset();
        return;
    }

    const auto m = mapping();
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();

    // Made again under a repaint of a few columns, the rest of the canvas shows the old picture
    // until it is painted too.
    if (updateLayer (m, scale) && ! wholeRepaintPending)
        repaint();
    wholeRepaintPending = false;

    // The order matters: the picture is opaque and would cover the lines, and the playhead comes
    // after the play-start mark so that it stays on top where they cross.
    drawPicture (g, layer, scale);

    // Most paints are the playhead's few columns: what lies outside them is not drawn at all.
    const auto clip = g.getClipBounds();
    const auto head = playheadX (m);
    const auto mark = playStartX (m);
    if (mark.has_value() && clip.intersects (playStartColumns (*mark)))
        drawPlayStartMarker (g, *mark);

    if (head.has_value() && clip.intersects (playheadColumns (*head)))
        drawPlayhead (g, *head);

    // The playhead moved without a word to this canvas: wherever it was shown must follow.
    followPlayhead (m);
}

// Paints from back to front: panel, loop band, notes, waveform, loop edges, markers, and last the
// note icons, which thus stay visible over the waveform. It runs when the picture is rebuilt and
// not on each paint, so it may do slower work such as measuring text.
void WaveformCanvas::paintLayer (juce::Graphics& g, const TimelineMapping& m)
{
    const auto e = edges();
    const auto* track = model->getCurrentTrackId().has_value() ? model->findTrack (*model->getCurrentTrackId()) : nullptr;
    const auto w = (float) getWidth(), h = (float) getHeight();

    g.fillAll (Palette::surface());

    if (e.isRange())
    {
        const auto xa = m.timeToX (*e.a), xb = m.timeToX (*e.b);
        // A loop wholly outside the view is skipped, and one partly inside is cut to the canvas.
        // The band is still shown, at 35 % opacity, while the loop is switched off.
        if (xb > 0.0f && xa < w)
        {
            g.setColour (loopBandColour().withAlpha (model->currentLoop().enabled ? 1.0f : 0.35f));
            fillSpan (g, std::max (xa, 0.0f), std::min (xb, w), getHeight());
        }
    }

    // Stand in for the track's lists when no track is current, so the drawing below needs no
    // special case.
    static const std::vector<Lick> noNotes;
    static const std::vector<Marker> noMarkers;
    const std::vector<Lick>& notes = track != nullptr ? track->licks.get() : noNotes;
    drawNoteRanges (g, m, notes, e);
    drawWaveform (g, m, e);
    drawLoopEdges (g, m, e);
    drawMarkers (g, m, track != nullptr ? track->markers.get() : noMarkers);

    for (const auto& note : notes)
    {
        // The icon starts 2 pixels left of the note's start and is taken as 12 wide, so it is
        // skipped once its last pixel has left the canvas.
        const auto x = m.timeToX (note.a) - 2.0f;
        if (x + 12.0f < 0.0f || x > w)
            continue;
        drawTintedLabelIcon (g, x, h - 14.0f, note.colorLabel);
    }
}

// Notes may overlap, and their translucent fills add up in list order. Each name is drawn right
// after its own fill, so a later note's fill also tints the names beneath it.
void WaveformCanvas::drawNoteRanges (juce::Graphics& g, const TimelineMapping& m, const std::vector<Lick>& notes, const Edges& e)
{
    const auto w = (float) getWidth();

    // A note that starts where the loop does would have its name under the loop's badge.
    std::optional<juce::Range<float>> badge;
    if (model->currentLoop().enabled && e.isRange() && WaveformGeometry::loopBadgeFits (m.timeToX (*e.a), m.timeToX (*e.b)))
    {
        const auto r = WaveformGeometry::loopBadgeRect (m.timeToX (*e.a));
        badge = juce::Range<float> (r.getX(), r.getRight());
    }

    const auto fillOf = [this] (const Lick& note)
    {
        const auto hovered = hoveredNoteId.has_value() && *hoveredNoteId == note.id;
        return labelFillColour (note.colorLabel).withAlpha (hovered ? 0.65f : 0.38f);
    };

    for (size_t k = 0; k < notes.size(); ++k)
    {
        const auto& note = notes[k];
        const auto xa = m.timeToX (note.a), xb = m.timeToX (note.b);
        if (! (xb > 0.0f && xa < w))
            continue;

        g.setColour (fillOf (note));
        fillSpan (g, std::max (xa, 0.0f), std::min (xb, w), getHeight());

        // What lies behind the name: the panel, the loop's band and the notes drawn so far.
        const auto behindAt = [&] (float x)
        {
            auto colour = Palette::surface();
            if (e.isRange() && x >= m.timeToX (*e.a) && x < m.timeToX (*e.b))
                colour = colour.overlaidWith (loopBandColour().withAlpha (model->currentLoop().enabled ? 1.0f : 0.35f));
            for (size_t j = 0; j <= k; ++j)
                if (x >= m.timeToX (notes[j].a) && x < m.timeToX (notes[j].b))
                    colour = colour.overlaidWith (fillOf (notes[j]));
            return colour;
        };
        drawNoteName (g, note, xa, xb, badge, behindAt);
    }
}

void WaveformCanvas::drawNoteName (juce::Graphics& g, const Lick& note, float xa, float xb, std::optional<juce::Range<float>> badge,
                                   const std::function<juce::Colour (float)>& behindAt)
{
    // The name starts 6 pixels into the note, or 4 pixels after the badge where the two would
    // collide. For a note at 100 the start is 106; a badge from 108 to 124 moves it to 128.
    auto textX = xa + 6.0f;
    if (badge.has_value() && badge->getStart() <= textX + 4.0f && badge->getEnd() > textX)
        textX = badge->getEnd() + 4.0f;

    const auto available = xb - textX - 6.0f;
    // With 14 pixels or less there is no room for a readable name, so the note goes without one.
    if (available <= 14.0f)
        return;

    const auto font = getUiFont (10.0f, FontStyle::bold);
    auto text = textThatCanShow (note.name, font, available);
    auto textWidth = font.getStringWidthFloat (text);

    if (textWidth > available)
    {
        // Estimates how many characters fit from their average width, leaving one average width
        // for the ellipsis. A text of 20 characters and 120 pixels averages 6, so 60 pixels keep
        // (60 - 6) / 6 = 9 of them. Characters differ in width, hence the second measurement, and
        // the name is dropped if it is still too wide.
        const auto average = textWidth / (float) std::max (1, text.length());
        const auto keep = std::max (0, (int) std::floor ((available - average) / std::max (0.001f, average)));
        if (keep <= 1)
            return;

        text = text.substring (0, keep) + juce::String (juce::CharPointer_UTF8 ("\xe2\x80\xa6"));
        textWidth = font.getStringWidthFloat (text);
        if (textWidth > available)
            return;
    }

    g.setFont (font);
    // The label's tint where it reads; over a loop's deep band it often does not.
    g.setColour (readableOn (labelTextColour (note.colorLabel), behindAt (textX)));
    g.drawText (text, juce::Rectangle<float> (textX, 0.0f, textWidth + 2.0f, 14.0f), juce::Justification::centredLeft, false);
}

// The shape has a cache of its own beneath the picture's, so a hover or a moved marker redraws the
// picture without computing the waveform again. The centre and scale are not compared because
// drawWaveform derives both from the height, which is. Returns null when there is nothing to draw
// from; the pointer is good until the next rebuild.
const WaveformEnvelope* WaveformCanvas::envelopeFor (const TimelineMapping& m, float centreY, float scale)
{
    const auto pyramidSamples = model->getPyramid() != nullptr ? (int) model->getPyramid()->samples.size() : 0;
    const auto peaksCount = model->getPeaks().has_value() ? (int) model->getPeaks()->mins.size() : 0;

    const bool same = envelopeKeyValid && keyTrackId == model->getCurrentTrackId() && keyViewStart == m.viewStart
                      && keySpan == m.span && keyWidth == getWidth() && keyHeight == getHeight()
                      && keyPyramidSamples == pyramidSamples && keyPeaksCount == peaksCount;

    if (! same)
    {
        ++envelopeBuilds;
        WaveformSource source;
        source.pyramid = model->getPyramid().get();
        source.peaks = model->getPeaks().has_value() ? &*model->getPeaks() : nullptr;
        envelope = makeWaveformEnvelope (source, m, centreY, scale);
        envelopeMask = envelope.has_value() ? renderEnvelopeMask (*envelope, getWidth(), getHeight()) : EnvelopeMask();
        // The tinted pictures were made from the previous mask and would show the old shape.
        for (auto& t : tinted)
            t = {};
        // Left false when no envelope could be made, so the next call tries again rather than
        // keeping the empty result.
        envelopeKeyValid = envelope.has_value();
        keyTrackId = model->getCurrentTrackId();
        keyViewStart = m.viewStart;
        keySpan = m.span;
        keyWidth = getWidth();
        keyHeight = getHeight();
        keyPyramidSamples = pyramidSamples;
        keyPeaksCount = peaksCount;
    }

    return envelope.has_value() ? &*envelope : nullptr;
}

// Requires an envelope, so it may be called only after envelopeFor has returned one. The index
// picks one of the tinted pictures, 0 for the whole waveform and 1 for the part in the loop, so
// the two colours do not keep replacing each other.
void WaveformCanvas::drawEnvelope (juce::Graphics& g, int which, juce::Colour colour)
{
    // The band's columns, filled on whole pixels: filling its path instead would scan all its
    // edges on every paint, at about three times the cost.
    if (! envelope->isLine)
    {
        g.setColour (colour);
        const auto clip = g.getClipBounds();
        const auto to = std::min ((int) envelope->tops.size(), clip.getRight());
        for (auto i = std::max (0, clip.getX()); i < to; ++i)
        {
            const auto y0 = (int) std::lround (envelope->tops[(size_t) i]);
            // A silent column, where top and bottom round to the same pixel, still gets one pixel,
            // so the waveform has no holes.
            g.fillRect (i, y0, 1, std::max (1, (int) std::lround (envelope->bottoms[(size_t) i]) - y0));
        }
        return;
    }

    // Colours are no part of the shape's key: a theme switch tints the same mask anew.
    auto& t = tinted[which];
    if (! t.image.isValid() || t.colour != colour)
        t = { tintEnvelopeMask (envelopeMask, colour), colour };

    g.setOpacity (1.0f);
    g.drawImageAt (t.image, 0, envelopeMask.top);
}

void WaveformCanvas::drawWaveform (juce::Graphics& g, const TimelineMapping& m, const Edges& e)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    // At a height of 4 the scale below would be 0, and less than that would turn the waveform
    // upside down.
    if (w <= 0.0f || h <= 4.0f)
        return;

    const auto centreY = h / 2.0f;
    // Leaves 2 pixels above and below, up to a limit of 100: a height of 120 gives 58, while one
    // of 300 gives 100 and not 148.
    const auto scale = std::min (100.0f, h / 2.0f - 2.0f);

    if (envelopeFor (m, centreY, scale) != nullptr)
    {
        drawEnvelope (g, 0, waveformColour());

        if (model->currentLoop().enabled && e.isRange())
        {
            const auto xa = m.timeToX (*e.a), xb = m.timeToX (*e.b);
            if (xb > 0.0f && xa < w)
            {
                // The loop's part is the same shape drawn a second time in another colour, clipped
                // to the loop's columns. The saved state lifts that clip again before the edges
                // and markers are drawn.
                juce::Graphics::ScopedSaveState state (g);
                g.reduceClipRegion ((int) std::lround (xa), 0, (int) std::lround (xb - xa), getHeight());
                drawEnvelope (g, 1, loopWaveformColour());
            }
        }
        return;
    }

    // With neither samples nor peaks a thin line marks the middle.
    g.setColour (Palette::mutedInk().withAlpha ((juce::uint8) 0x80));
    g.fillRect (0.0f, centreY, w, 1.0f);
}

// The sign of dx sets the direction: 8 at A and -8 at B, so both triangles point into the loop.
// The fill colour is the one the caller has set. An edge up to 8 pixels outside the canvas is
// still drawn, because its handle may reach in.
void WaveformCanvas::drawLoopHandle (juce::Graphics& g, float x, float dx)
{
    if (x < -8.0f || x > (float) getWidth() + 8.0f)
        return;

    juce::Path handle;
    handle.addTriangle (x, 0.0f, x + dx, 0.0f, x, 8.0f);
    g.fillPath (handle);
}

// The two lines appear for any range, even with the loop off; the handles and the badge appear
// when it is on.
void WaveformCanvas::drawLoopEdges (juce::Graphics& g, const TimelineMapping& m, const Edges& e)
{
    if (! e.isRange())
        return;

    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto xa = m.timeToX (*e.a), xb = m.timeToX (*e.b);
    const auto colour = loopEdgeColour();
    g.setColour (colour);

    for (const auto x : { xa, xb })
        if (x >= 0.0f && x <= w)
            g.drawLine (halfPixel (x), 0.0f, halfPixel (x), h, 1.5f);

    if (! model->currentLoop().enabled)
        return;

    drawLoopHandle (g, xa, 8.0f);
    drawLoopHandle (g, xb, -8.0f);

    // The same test decides in drawNoteRanges whether a name makes way for the badge, so the two
    // must agree.
    if (! WaveformGeometry::loopBadgeFits (xa, xb))
        return;

    const auto badge = WaveformGeometry::loopBadgeRect (xa);
    g.setColour (Palette::surface());
    g.fillEllipse (badge);
    g.setColour (colour);
    g.drawEllipse (badge, 1.0f);

    // The badge shows a square during playback and a triangle otherwise, which is why the playing
    // state is part of the picture's key.
    if (model->isPlaying())
    {
        g.fillRect (xa + 14.0f, 7.0f, 7.0f, 7.0f);
    }
    else
    {
        juce::Path play;
        play.addTriangle (xa + 15.0f, 6.5f, xa + 21.0f, 10.5f, xa + 15.0f, 14.5f);
        g.fillPath (play);
    }
}

void WaveformCanvas::drawMarkers (juce::Graphics& g, const TimelineMapping& m, const std::vector<Marker>& markers)
{
    const auto w = (float) getWidth();
    const auto& preview = model->getMarkerDragPreview();

    for (const auto& marker : markers)
    {
        const auto time = preview.has_value() && preview->markerId == marker.id ? preview->time : marker.time;
        const auto x = m.timeToX (time);
        if (x < -8.0f || x > w + 8.0f)
            continue;

        g.setColour (Palette::ink().withAlpha ((juce::uint8) 0x59));
        // Rounded down to one whole column, so the translucent line stays crisp instead of
        // spreading over two.
        g.fillRect ((int) std::floor (x), 0, 1, getHeight());

        const auto flag = WaveformGeometry::markerFlagRect (x);
        g.setColour (Palette::active());
        g.fillRect (flag);
        g.setColour (Palette::ink());
        g.drawRect (flag, 1.0f);
        g.setFont (getUiFont (8.0f, FontStyle::bold));
        g.drawText (juce::String (marker.number), flag, juce::Justification::centred, false);

        if (hoveredMarkerId.has_value() && *hoveredMarkerId == marker.id)
        {
            const auto box = WaveformGeometry::markerRemoveBox (flag);
            g.setColour (Palette::surface());
            g.fillEllipse (box);
            g.setColour (Palette::ink());
            g.drawEllipse (box, 1.0f);
            g.setFont (getUiFont (9.0f, FontStyle::bold));
            g.drawText (juce::String (juce::CharPointer_UTF8 ("\xc3\x97")), box, juce::Justification::centred, false);
        }
    }
}

void WaveformCanvas::drawPlayStartMarker (juce::Graphics& g, float xs)
{
    // Reaches from xs - 0.5 to xs + 7, which is the extent playStartColumns repaints.
    g.setColour (playStartColour());
    g.fillRect (xs - 0.5f, 0.0f, 1.0f, (float) getHeight());

    juce::Path flag;
    flag.addTriangle (xs, 0.0f, xs + 7.0f, 3.5f, xs, 7.0f);
    g.fillPath (flag);
}

void WaveformCanvas::drawRecordingWaveform (juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight();
    if (w < 1 || h < 1)
        return;

    // Asks for one peak per 2 pixels of width, and for at least one on a canvas a single pixel
    // wide. The two buffers are members, so they can be used again from paint to paint.
    const auto n = model->recordingPeaks (recordingMins, recordingMaxs, std::max (1, w / 2));
    if (n <= 0)
        return;

    const auto centre = (float) h * 0.5f, scale = (float) h * 0.42f;
    g.setColour (recordingColour());

    for (int j = 0; j < n; ++j)
    {
        // The columns are set against the right edge: with a width of 300 and 100 peaks the first
        // lies at 100 and the last at 298, so a short recording leaves the left side empty.
        const auto x = (float) (w - 2 * n + 2 * j);
        auto top = centre - scale * recordingMaxs[(size_t) j];
        auto bottom = centre - scale * recordingMins[(size_t) j];
        // Near silence the bar would be thinner than a pixel and fade away, so it becomes one
        // pixel about the centre line.
        if (bottom - top < 1.0f)
        {
            top = centre - 0.5f;
            bottom = centre + 0.5f;
        }
        g.fillRect (x, top, 1.6f, bottom - top);
    }
}

} // namespace quenwick
