#include "views/viewer/NotesViewer.h"

#include <cmath>

#include "model/TimeText.h"
#include "ui/Fonts.h"
#include "ui/Icons.h"
#include "ui/KeyText.h"
#include "ui/Menus.h"
#include "ui/Palette.h"
#include "ui/UiDrawing.h"
#include "ui/WheelNotches.h"

namespace quenwick
{
namespace
{

// On screen, left to right, and the mode behind each.
const std::pair<const char*, ArrangeMode> arrangeButtonModes[6] = {
    { "Tags", ArrangeMode::tags }, { "Soloist", ArrangeMode::soloist }, { "Track", ArrangeMode::track },
    { "Year", ArrangeMode::year }, { "Name", ArrangeMode::name },       { "Colour", ArrangeMode::colour },
};

constexpr double pictureQuietMs = 140.0;
constexpr int picturesPerPaint = 60;

juce::Colour accent()
{
    return juce::Colour (isDarkMode() ? 0xff4a6fa5u : 0xff2e3f8eu);
}

juce::Colour cardLabelColour (int label)
{
    if (const auto colour = labelColour (label))
        return scaleSaturationBrightness (*colour, 0.82f, 1.18f).withAlpha (1.0f);
    return Palette::noLabel();
}

juce::Colour blockBackdrop()
{
    return Palette::windowBackground().overlaidWith (Palette::surface().withAlpha ((juce::uint8) 0x8c));
}

juce::String cardKey (const NoteCard& card)
{
    return card.lick.id.toDashedString().toUpperCase() + "|" + card.groupKey;
}

double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

// FNV-1a over the bytes of each value.
struct Fingerprint
{
    juce::uint64 value = 0xcbf29ce484222325ull;

    void bytes (const void* data, size_t size)
    {
        const auto* p = static_cast<const unsigned char*> (data);
        for (size_t i = 0; i < size; ++i)
        {
            value ^= p[i];
            value *= 0x100000001b3ull;
        }
    }

    template <typename T>
    void number (T v) { bytes (&v, sizeof (v)); }

    void text (const juce::String& s)
    {
        bytes (s.toRawUTF8(), s.getNumBytesAsUTF8());
        number<int> (0x1f); // a separator, so that "ab"+"c" differs from "a"+"bc"
    }

    void uuid (const juce::Uuid& id) { bytes (id.getRawData(), 16); }
};

} // namespace

//==============================================================================
NotesViewer::Canvas::Canvas (NotesViewer& owner) : viewer (owner)
{
    setMouseCursor (juce::MouseCursor::NormalCursor);
}

juce::Rectangle<float> NotesViewer::Canvas::cardRect (const NoteCard& card) const
{
    const auto& b = viewer.board;
    return { card.x * b.zoom + b.panX, card.y * b.zoom + b.panY, board::cardWidth * b.zoom, board::cardHeight * b.zoom };
}

namespace
{
bool holds (juce::Rectangle<float> r, juce::Point<float> p)
{
    return p.x >= r.getX() && p.x < r.getRight() && p.y >= r.getY() && p.y < r.getBottom();
}
} // namespace

bool NotesViewer::Canvas::inBar (const NoteCard& card, juce::Point<float> p) const
{
    const auto r = cardRect (card);
    const auto z = viewer.board.zoom;
    return holds ({ r.getX() + 50 * z, r.getY() + 47 * z - 4, 132 * z, 22 * z + 8 }, p);
}

bool NotesViewer::Canvas::inPlayButton (const NoteCard& card, juce::Point<float> p) const
{
    const auto r = cardRect (card);
    const auto z = viewer.board.zoom;
    return holds ({ r.getX() + 14 * z - 3, r.getY() + 47 * z - 3, 22 * z + 6, 22 * z + 6 }, p);
}

const NoteCard* NotesViewer::Canvas::cardAt (juce::Point<float> p) const
{
    const auto& cards = viewer.board.cards;
    for (auto it = cards.rbegin(); it != cards.rend(); ++it)
        if (it->visibility > 0.5f && holds (cardRect (*it), p))
            return &*it;
    return nullptr;
}

bool NotesViewer::Canvas::isActiveCard (const NoteCard& card) const
{
    const auto& m = viewer.model;
    return m.currentTrackId == card.trackId && m.activeLickId == card.lick.id;
}

void NotesViewer::Canvas::drawCard (juce::Graphics& g, const NoteCard& card, juce::Rectangle<float> r, float o) const
{
    const auto& m = viewer.model;
    const auto z = r.getWidth() / board::cardWidth;
    const bool active = isActiveCard (card);
    const bool playing = m.playing && m.loopEnabled && active;
    const bool hovered = isHovered (card);
    const auto label = cardLabelColour (card.lick.colorLabel);

    const auto base = hovered ? Palette::hover() : Palette::surface();
    const auto fill = base.interpolatedWith (label, playing ? 0.5f : hovered ? 0.35f : 0.22f).withAlpha (1.0f);
    const juce::Colour darkInk (0xff171717), lightInk = Palette::lightInk();
    // Texts and marks read on the fill: where neither ink reaches a contrast of 4.5 (a mid-tone
    // fill), black or white does; the muted line is as quiet as that contrast allows.
    const auto ink = readableOn (contrastRatio (darkInk, fill) >= contrastRatio (lightInk, fill) ? darkInk : lightInk, fill);
    auto muted = ink;
    for (float t = 0.3f; t > 0.001f; t -= 0.05f)
        if (const auto quieter = ink.interpolatedWith (fill, t); contrastRatio (quieter, fill) >= 4.5)
        {
            muted = quieter;
            break;
        }
    // The accent marks the playing card where it stands out from the fill; else the ink does.
    const auto mark = readableOn (accent(), fill);
    const auto faded = [o] (juce::Colour c) { return c.withMultipliedAlpha (o); };

    g.setColour (faded (fill));
    g.fillRoundedRectangle (r, 7 * z);

    const float line = playing ? 2.0f : 1.0f;
    g.setColour (faded (playing ? mark : hovered ? muted : Palette::border()));
    g.drawRoundedRectangle (r.reduced (line * 0.5f), 7 * z, line);

    g.setColour (faded (ink));
    g.setFont (getUiFont (14 * z, FontStyle::bold));
    g.drawText (card.lick.name, juce::Rectangle<float> (r.getX() + 14 * z, r.getY() + 9 * z, 200 * z - 26 * z, 18 * z),
                juce::Justification::centredLeft, true);

    auto trackLine = card.trackTitle;
    if (card.trackSoloist.isNotEmpty())
        trackLine << juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 ")) << card.trackSoloist;
    g.setColour (faded (muted));
    g.setFont (getUiFont (11 * z));
    g.drawText (trackLine, juce::Rectangle<float> (r.getX() + 14 * z, r.getY() + 28 * z, 200 * z - 26 * z, 14 * z),
                juce::Justification::centredLeft, true);

    // Play button.
    const juce::Rectangle<float> circle (r.getX() + 14 * z, r.getY() + 47 * z, 22 * z, 22 * z);
    const auto circleColour = playing ? mark : ink.withAlpha (hovered ? 0.85f : 0.72f);
    g.setColour (faded (circleColour));
    g.fillEllipse (circle);
    const auto behind = fill.overlaidWith (circleColour);
    const auto iconColour = readableOn (contrastRatio (darkInk, behind) >= contrastRatio (lightInk, behind) ? darkInk : lightInk, behind);
    drawIcon (g, playing ? IconId::stop : IconId::play, circle.reduced (22 * z * 0.3f), faded (iconColour), 1.0f);

    // Position bar and knob.
    double progress = 0.0;
    if (active && card.lick.a < card.lick.b)
        progress = juce::jlimit (0.0, 1.0, (m.playhead - card.lick.a) / (card.lick.b - card.lick.a));

    const auto bx0 = r.getX() + 50 * z, bx1 = r.getX() + 200 * z - 18 * z;
    const auto barY = r.getY() + 58 * z;
    const auto thickness = std::max (2 * z, 1.5f);
    const auto knobX = bx0 + (bx1 - bx0) * (float) progress;
    g.setColour (faded (muted.withAlpha ((juce::uint8) 140)));
    g.fillRect (juce::Rectangle<float> (knobX, barY - thickness * 0.5f, std::max (0.0f, bx1 - knobX), thickness));
    g.setColour (faded (ink));
    g.fillRect (juce::Rectangle<float> (bx0, barY - thickness * 0.5f, std::max (0.0f, knobX - bx0), thickness));

    const auto d = std::max (13 * z, 8.0f);
    const auto knob = juce::Rectangle<float> (d, d).withCentre ({ knobX, barY });
    g.setColour (faded (fill));
    g.fillEllipse (knob);
    g.setColour (faded (ink));
    g.drawEllipse (knob.reduced (0.75f), 1.5f);
    g.fillEllipse (juce::Rectangle<float> (d * 0.3f, d * 0.3f).withCentre (knob.getCentre()));
}

void NotesViewer::Canvas::renderCardImage (NoteCard& card, juce::Rectangle<float> r, float s) const
{
    const auto z = r.getWidth() / board::cardWidth;
    juce::Image picture (juce::Image::ARGB, std::max (1, (int) std::ceil (r.getWidth() * s)),
                         std::max (1, (int) std::ceil (r.getHeight() * s)), true);
    {
        juce::Graphics g (picture);
        g.addTransform (juce::AffineTransform::scale (s));
        const juce::Rectangle<float> local (0, 0, r.getWidth(), r.getHeight());
        drawCard (g, card, local, 1.0f);
        if (card.visibility < 0.999f)
        {
            g.setColour (blockBackdrop().withAlpha (1.0f - card.visibility));
            g.fillRoundedRectangle (local, 7 * z);
        }
    }

    card.image = picture;
    card.imageVisibility = card.visibility;
    card.imageZoom = viewer.board.zoom;
    card.imageDarkMode = isDarkMode();
    card.imageScale = s;
}

void NotesViewer::Canvas::paint (juce::Graphics& g)
{
    auto& b = viewer.board;
    const auto w = (float) getWidth(), h = (float) getHeight();
    g.fillAll (Palette::windowBackground());

    if (b.cards.empty())
    {
        g.setColour (Palette::mutedInk());
        g.setFont (getUiFont (11.0f));
        g.drawFittedText (juce::String (juce::CharPointer_UTF8 (
                              "No notes yet.\nSelect a passage on the waveform, right-click \xe2\x86\x92 Add Note,\n"
                              "and give it tags to build your lick library.")),
                          juce::Rectangle<int> ((getWidth() - 420) / 2, (getHeight() - 60) / 2, 420, 60),
                          juce::Justification::centred, 3);
        return;
    }

    const auto z = b.zoom;
    const auto clip = g.getClipBounds().toFloat();

    for (const auto& block : b.blocks)
    {
        const juce::Rectangle<float> r (block.x * z + b.panX, block.y * z + b.panY, block.width * z, block.height * z);
        if (r.getWidth() <= 0 || r.getHeight() <= 0 || ! r.intersects (clip))
            continue;

        g.setColour (Palette::surface().withAlpha ((juce::uint8) 0x8c));
        g.fillRoundedRectangle (r, 10 * z);
        g.setColour (Palette::border().withAlpha ((juce::uint8) 0xcc));
        g.drawRoundedRectangle (juce::Rectangle<float> (r.getX() + 0.5f, r.getY() + 0.5f, std::max (0.0f, r.getWidth() - 1),
                                                        std::max (0.0f, r.getHeight() - 1)),
                                10 * z, 1.0f);

        auto header = juce::Rectangle<float> (r.getX() + 16 * z, r.getY() + 8 * z, r.getWidth() - 32 * z, 20 * z);
        g.setColour (Palette::mutedInk());
        g.setFont (getUiFont (12 * z));
        g.drawText (juce::String (block.count), header, juce::Justification::centredRight, false);

        if (block.colourIndex >= 0)
        {
            const auto d = 12 * z;
            auto dotColour = cardLabelColour (block.colourIndex);
            dotColour = dotColour.withSaturation (std::min (1.0f, dotColour.getSaturation() * 1.5f));
            const auto fit = std::min (header.getWidth(), d);
            g.setColour (dotColour);
            g.fillEllipse (header.getX() + (fit - d) / 2, header.getY() + (20 * z - d) / 2, d, d);
            const auto shift = fit + std::min (header.getWidth() - fit, 7 * z);
            header = header.withTrimmedLeft (std::max (0.0f, shift));
        }

        g.setColour (Palette::ink());
        g.setFont (getUiFont (15 * z, FontStyle::bold));
        g.drawText (block.caption, juce::Rectangle<float> (header.getX(), header.getY(), std::max (header.getWidth() - 40 * z, 0.0f), 20 * z),
                    juce::Justification::centredLeft, true);
    }

    const auto s = std::max (1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    const bool recent = nowMs() - b.lastViewChangeMs < pictureQuietMs;
    const auto near = juce::Rectangle<float> (-w * 0.5f, -h * 0.5f, w * 2, h * 2);
    const bool dark = isDarkMode();
    int budget = picturesPerPaint;

    for (auto& card : b.cards)
    {
        const auto r = cardRect (card);
        if (! r.intersects (near))
        {
            card.image = {};
            continue;
        }

        if (! r.intersects (clip) || card.visibility <= 0.01f)
            continue;

        if (z > 1.6f || isActiveCard (card) || isHovered (card))
        {
            drawCard (g, card, r, card.visibility);
            continue;
        }

        const bool settled = std::abs (card.targetVisibility - card.visibility) < 0.002f;
        const bool stale = card.image.isNull() || card.imageZoom != z || card.imageDarkMode != dark || card.imageScale != s
                           || (settled && card.imageVisibility != card.visibility);
        if (stale)
        {
            if (! recent && budget > 0)
            {
                renderCardImage (card, r, s);
                --budget;
            }
            else
            {
                // The timer rebuilds it once the view has been quiet long enough.
                b.cardImagesDeferred = true;
                if (! viewer.isTimerRunning())
                    viewer.startAnimating();
            }
        }

        if (card.image.isNull())
        {
            drawCard (g, card, r, card.visibility);
            continue;
        }

        const juce::Rectangle<float> target (std::round (s * r.getX()) / s, std::round (s * r.getY()) / s,
                                             board::cardWidth * z, board::cardHeight * z);
        g.setOpacity (1.0f);
        g.drawImage (card.image, target, juce::RectanglePlacement::stretchToFit);
        if (card.imageVisibility > card.visibility + 0.001f)
        {
            g.setColour (blockBackdrop().withAlpha (1.0f - card.visibility / card.imageVisibility));
            g.fillRect (target);
        }
    }
}

void NotesViewer::Canvas::zoomAbout (juce::Point<float> p, float factor)
{
    auto& b = viewer.board;
    const auto zoom = juce::jlimit (0.5f, 4.0f, b.zoom * factor);
    b.panX = p.x - (p.x - b.panX) * zoom / b.zoom;
    b.panY = p.y - (p.y - b.panY) * zoom / b.zoom;
    b.zoom = zoom;
    b.lastViewChangeMs = nowMs();
    b.targetPanX = b.panX;
    b.targetPanY = b.panY;
    b.targetZoom = b.zoom;
    updateHover (p);
    repaint();
}

void NotesViewer::Canvas::seekWithinCard (const NoteCard& card, float x, bool startNote)
{
    auto& m = viewer.model;
    const auto z = viewer.board.zoom;
    const auto left = cardRect (card).getX() + 50 * z;
    const auto f = juce::jlimit (0.0, 1.0, (double) ((x - left) / std::max (132 * z, 1.0f)));

    // Copies: the calls below may rearrange the board the card lives in.
    const auto trackId = card.trackId;
    const auto lick = card.lick;
    if (! isActiveCard (card))
    {
        if (startNote)
            m.playLickOfTrack (trackId, lick);

        // The note could not be started (its track failed to load, or the note is gone): the
        // position belongs to another track.
        if (m.currentTrackId != trackId || m.activeLickId != lick.id)
            return;
    }

    m.seek (lick.a + (lick.b - lick.a) * f);
    if (m.playing && m.isFileLoaded())
        m.setPlayStart (juce::jlimit (0.0, m.duration(), lick.a));

    viewer.startAnimating();
    repaint();
}

void NotesViewer::Canvas::updateHover (juce::Point<float> p)
{
    const auto* card = cardAt (p);
    const auto key = card != nullptr ? cardKey (*card) : juce::String();
    if (key == hoveredKey)
        return;

    hoveredKey = key;
    hoveredLickId = card != nullptr ? card->lick.id : juce::Uuid::null();
    hoveredGroupKey = card != nullptr ? card->groupKey : juce::String();
    if (card != nullptr)
    {
        auto tip = formatTimeTenths (card->lick.a) + juce::String (juce::CharPointer_UTF8 (" \xe2\x86\x92 ")) + formatTimeTenths (card->lick.b);
        if (! card->lick.tags.empty())
        {
            juce::StringArray tags;
            for (const auto& tag : card->lick.tags)
                tags.add (tag);
            tip << "\n" << tags.joinIntoString (", ");
        }
        tip << "\nClick to play, double-click to open";
        setTooltip (tip);
        setMouseCursor (juce::MouseCursor::PointingHandCursor);
    }
    else
    {
        setTooltip ({});
        setMouseCursor (juce::MouseCursor::NormalCursor);
    }
    repaint();
}

void NotesViewer::Canvas::showCardMenu (const NoteCard& card)
{
    buildCardMenu (card).showMenuAsync (Menus::menuOptionsAtMouse());
}

juce::PopupMenu NotesViewer::Canvas::buildCardMenu (const NoteCard& card)
{
    auto& m = viewer.model;
    const auto trackId = card.trackId;
    const auto lick = card.lick;
    const bool playing = m.playing && m.loopEnabled && isActiveCard (card);
    juce::Component::SafePointer<Canvas> safe (this);

    // Each action first makes the note's track current (loaded paused) when it is not.
    const auto onTrack = [safe, trackId] (auto action)
    {
        return [safe, trackId, action]
        {
            if (safe == nullptr)
                return;
            auto& model = safe->viewer.model;
            model.ensureTrackSelected (trackId);
            action (model);
        };
    };

    juce::PopupMenu menu;
    Menus::addSwatchRow (menu, lick.colorLabel, juce::Colour (0xffffe75cu), [safe, trackId, lick] (int label)
    {
        if (safe == nullptr)
            return;
        auto& model = safe->viewer.model;
        model.ensureTrackSelected (trackId);
        model.setNoteColorLabel (label, lick.id);
    });
    menu.addSeparator();
    menu.addItem (playing ? "Stop" : "Play", [safe, trackId, lick, playing]
    {
        if (safe == nullptr)
            return;
        if (playing)
            safe->viewer.model.togglePlayback();
        else
            safe->viewer.model.playLickOfTrack (trackId, lick);
    });
    menu.addItem ("Open in Player", [safe, trackId, lick]
    {
        if (safe == nullptr)
            return;
        safe->viewer.model.setNotesPanelVisible (true);
        safe->viewer.model.openLickInPlayer (trackId, lick);
    });
    menu.addSeparator();
    menu.addItem (juce::String (juce::CharPointer_UTF8 ("Edit Note\xe2\x80\xa6")), onTrack ([lick] (PlayerModel& model) { model.requestNoteEdit (lick); }));
    menu.addItem (juce::String (juce::CharPointer_UTF8 ("Edit Track Info\xe2\x80\xa6")), [safe, trackId]
    {
        if (safe == nullptr)
            return;
        auto& model = safe->viewer.model;
        if (const auto* track = model.store->findTrack (trackId))
        {
            const auto copy = *track;
            model.requestTrackInfoEdit (copy);
        }
    });
    menu.addItem (juce::String (juce::CharPointer_UTF8 ("Save as New Track\xe2\x80\xa6")),
                  onTrack ([lick] (PlayerModel& model) { model.saveSelectionAsNewTrack (lick.a, lick.b); }));
    menu.addSeparator();
    menu.addItem (juce::String (juce::CharPointer_UTF8 ("Delete\xe2\x80\xa6")), onTrack ([lick] (PlayerModel& model) { model.requestNoteDelete (lick); }));
    return menu;
}

void NotesViewer::Canvas::mouseDown (const juce::MouseEvent& e)
{
    panning = false;
    scrubbing = false;
    lastMouse = e.position;

    if (e.mods.isPopupMenu())
    {
        if (const auto* card = cardAt (e.position))
            showCardMenu (*card);
        return;
    }

    if (e.mods.isMiddleButtonDown())
    {
        panning = true;
        setMouseCursor (juce::MouseCursor::DraggingHandCursor);
        return;
    }

    if (const auto* card = cardAt (e.position); card != nullptr && inBar (*card, e.position))
    {
        scrubTrackId = card->trackId;
        scrubLickId = card->lick.id;
        scrubbing = true;
        seekWithinCard (*card, e.position.x, true);
    }
}

void NotesViewer::Canvas::mouseDrag (const juce::MouseEvent& e)
{
    auto& b = viewer.board;
    if (scrubbing)
    {
        for (const auto& card : b.cards)
            if (card.trackId == scrubTrackId && card.lick.id == scrubLickId)
            {
                seekWithinCard (card, e.position.x, false);
                break;
            }
        return;
    }

    if (! panning && juce::roundToInt (e.getDistanceFromDragStart()) > 3)
    {
        panning = true;
        setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    }

    if (panning)
    {
        const auto delta = e.position - lastMouse;
        b.panX += delta.x;
        b.panY += delta.y;
        b.targetPanX = b.panX;
        b.targetPanY = b.panY;
        lastMouse = e.position;
        repaint();
    }
}

void NotesViewer::Canvas::mouseUp (const juce::MouseEvent& e)
{
    if (scrubbing)
    {
        scrubbing = false;
        return;
    }

    const bool wasPanning = panning;
    panning = false;
    setMouseCursor (hoveredKey.isNotEmpty() ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    if (wasPanning || e.mods.isPopupMenu() || e.getNumberOfClicks() > 1)
        return;

    const auto* card = cardAt (e.position);
    if (card == nullptr)
        return;

    auto& m = viewer.model;
    const auto trackId = card->trackId;
    const auto lick = card->lick;
    if (inPlayButton (*card, e.position) && m.isLickPlaying (trackId, lick))
        m.togglePlayback();
    else
        m.playLickOfTrack (trackId, lick);

    viewer.startAnimating();
}

void NotesViewer::Canvas::mouseDoubleClick (const juce::MouseEvent& e)
{
    const auto* card = cardAt (e.position);
    if (card == nullptr || inBar (*card, e.position))
        return;

    const auto trackId = card->trackId;
    const auto lick = card->lick;
    viewer.model.setNotesPanelVisible (true);
    viewer.model.openLickInPlayer (trackId, lick);
}

void NotesViewer::Canvas::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (! wheel.isSmooth || e.mods.isCtrlDown())
    {
        const auto steps = wheel.isSmooth ? wheel.deltaY * 512.0f / 12.0f : wheelNotches (wheel.deltaY);
        zoomAbout (e.position, std::pow (1.12f, steps));
        return;
    }

    auto& b = viewer.board;
    b.panX += wheel.deltaX * 512.0f;
    b.panY += wheel.deltaY * 512.0f;
    b.targetPanX = b.panX;
    b.targetPanY = b.panY;
    repaint();
}

void NotesViewer::Canvas::mouseMagnify (const juce::MouseEvent& e, float scaleFactor)
{
    zoomAbout (e.position, scaleFactor);
}

void NotesViewer::Canvas::mouseMove (const juce::MouseEvent& e)
{
    updateHover (e.position);
}

void NotesViewer::Canvas::mouseExit (const juce::MouseEvent&)
{
    if (hoveredKey.isNotEmpty())
    {
        hoveredKey.clear();
        hoveredLickId = juce::Uuid::null();
        hoveredGroupKey.clear();
        repaint();
    }
}

//==============================================================================
NotesViewer::NotesViewer (PlayerModel& m) : model (m), clearButton (IconId::clear, 10.0f)
{
    board.pendingFit = true;

    addAndMakeVisible (canvas);
    addAndMakeVisible (backButton);
    backButton.backToPlayer = true;
    backButton.setTooltip ("Back to the player (Esc)");
    backButton.onClick = [this] { model.setNotesViewerOpen (false); };

    for (size_t i = 0; i < arrangeButtons.size(); ++i)
    {
        const auto [caption, mode] = arrangeButtonModes[i];
        arrangeButtons[i] = std::make_unique<SmallButton> (caption);
        arrangeButtons[i]->onClick = [this, mode = mode]
        {
            if (model.arrangeMode != mode)
                model.setArrangeMode (mode);
        };
        addAndMakeVisible (*arrangeButtons[i]);
    }

    addAndMakeVisible (controlBar);
    addAndMakeVisible (resetViewButton);
    resetViewButton.setTooltip ("Frame every note (F)");
    resetViewButton.onClick = [this] { frameAllNotes (true); };

    addAndMakeVisible (searchField);
    searchField.setTextToShowWhenEmpty ("Search notes, tags, tracks", Palette::mutedInk());
    searchField.setFont (getUiFont (11.0f));
    searchField.setIndents (24, 0);
    searchField.setJustification (juce::Justification::centredLeft);
    searchField.setColour (juce::TextEditor::focusedOutlineColourId, Palette::mutedInk());
    searchField.onTextChange = [this]
    {
        clearButton.setVisible (searchField.getText().isNotEmpty());
        applySearch();
    };
    searchField.onReturnKey = [this] { searchField.giveAwayKeyboardFocus(); };
    searchField.onEscapeKey = [this]
    {
        if (searchField.getText().isEmpty())
            model.setNotesViewerOpen (false);
        searchField.setText ({}, true);
        searchField.giveAwayKeyboardFocus();
    };

    addChildComponent (clearButton);
    clearButton.strokeScale = 0.8f;
    clearButton.onClick = [this] { searchField.setText ({}, true); };

    applyTheme();
    updateArrangeButtons();
}

NotesViewer::~NotesViewer()
{
    stopTimer();
}

SmallButton& NotesViewer::getArrangeButton (ArrangeMode mode)
{
    for (size_t i = 0; i < arrangeButtons.size(); ++i)
        if (arrangeButtonModes[i].second == mode)
            return *arrangeButtons[i];
    return *arrangeButtons.front();
}

void NotesViewer::updateArrangeButtons()
{
    for (size_t i = 0; i < arrangeButtons.size(); ++i)
    {
        arrangeButtons[i]->isActive = arrangeButtonModes[i].second == model.arrangeMode;
        arrangeButtons[i]->repaint();
    }
}

juce::uint64 NotesViewer::fingerprint() const
{
    Fingerprint f;
    f.number (canvas.getWidth());
    f.number (canvas.getHeight());
    f.number ((int) model.arrangeMode);
    for (const auto& track : model.store->getDocument().tracks)
    {
        f.uuid (track.id);
        f.text (track.title);
        f.text (track.soloist);
        f.number (track.year.value_or (-1));
        for (const auto& lick : track.licks)
        {
            f.uuid (lick.id);
            f.text (lick.name);
            f.number (lick.colorLabel);
            f.number (lick.a);
            f.number (lick.b);
            f.number ((int) lick.tags.size());
            for (const auto& tag : lick.tags)
                f.text (tag);
        }
    }
    return f.value;
}

void NotesViewer::refresh()
{
    updateArrangeButtons();
    controlBar.refreshFromModel();

    if (! isVisible())
        return;

    if (const auto print = fingerprint(); print != layoutFingerprint)
    {
        layoutFingerprint = print;
        arrangeNotes();
    }

    if (model.playing)
        startAnimating();
    repaint();
}

void NotesViewer::arrangeNotes()
{
    const bool refit = arrangeBoard (board, model.store->getDocument(), model.arrangeMode, canvas.getBounds());
    applySearch();
    if (board.pendingFit)
        frameAllNotes (false);
    else if (refit)
        frameAllNotes (true);
    startAnimating();
}

void NotesViewer::applySearch()
{
    applyBoardSearch (board, searchField.getText());
    startAnimating();
    repaint();
}

void NotesViewer::frameAllNotes (bool animate)
{
    if (! fitBoard (board, canvas.getLocalBounds(), animate))
        return;

    startAnimating();
    canvas.repaint();
}

void NotesViewer::applyTheme()
{
    searchField.setColour (juce::TextEditor::backgroundColourId, Palette::windowBackground().withAlpha ((juce::uint8) 0x80));
    searchField.setColour (juce::TextEditor::outlineColourId, Palette::border());
    searchField.setColour (juce::TextEditor::textColourId, Palette::ink());
    searchField.setTextToShowWhenEmpty ("Search notes, tags, tracks", Palette::mutedInk());
    searchField.applyColourToAllText (Palette::ink());
    clearButton.customColour = Palette::mutedInk();
    searchField.repaint();
    repaint();
}

void NotesViewer::setBackButtonBounds (juce::Rectangle<int> bounds)
{
    if (bounds == backButtonBounds)
        return;

    backButtonBounds = bounds;
    resized();
}

ViewerKey viewerKeyFor (const juce::KeyPress& key)
{
    const auto code = key.getKeyCode();
    if (code == juce::KeyPress::escapeKey)
        return ViewerKey::close;
    if (key.getModifiers().isCommandDown() && (code == 'z' || code == 'Z'))
        return ViewerKey::undo;
    if (code == juce::KeyPress::spaceKey)
        return ViewerKey::togglePlayback;

    switch (ownTextCharacter (key))
    {
        case 'f': case 'F': return ViewerKey::frameAll;
        case '+': case '=': return ViewerKey::zoomIn;
        case '-':           return ViewerKey::zoomOut;
        default:            return ViewerKey::nothing;
    }
}

bool NotesViewer::handleKey (const juce::KeyPress& key)
{
    const juce::Point<float> centre ((float) (canvas.getWidth() / 2), (float) (canvas.getHeight() / 2));

    switch (viewerKeyFor (key))
    {
        case ViewerKey::close:          model.setNotesViewerOpen (false); break;
        case ViewerKey::undo:           model.undo(); break;
        case ViewerKey::togglePlayback: model.togglePlayback(); startAnimating(); break;
        case ViewerKey::frameAll:       frameAllNotes (true); break;
        case ViewerKey::zoomIn:         canvas.zoomAbout (centre, 1.25f); break;
        case ViewerKey::zoomOut:        canvas.zoomAbout (centre, 0.8f); break;
        case ViewerKey::nothing:        break;
    }

    return true;
}

juce::String NotesViewer::countsText() const
{
    return juce::String (board.noteCount) + (board.noteCount == 1 ? " note" : " notes")
           + juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 ")) + juce::String (board.trackCount)
           + (board.trackCount == 1 ? " track" : " tracks");
}

void NotesViewer::resized()
{
    const int W = getWidth(), H = getHeight();
    const int h = headerHeight();
    const int y = (h - 22) / 2;
    int s = std::max (W - 36, 0);

    const int r = resetViewButton.getIdealWidth();
    int d = std::min (s, r);
    s -= d;
    resetViewButton.setBounds (18 + s + (d - r) / 2, y, r, 22);

    s -= std::min (s, 10);

    const int e = std::min (s, 240);
    s -= e;
    const int searchX = 18 + s + (e - 240) / 2;
    searchField.setBounds (searchX, y, 240, 22);
    clearButton.setBounds (searchX + 222, y + 4, 14, 14);

    s -= std::min (s, 18);

    for (auto i = (int) arrangeButtons.size() - 1; i >= 0; --i)
    {
        auto& button = *arrangeButtons[(size_t) i];
        const int b = button.getIdealWidth();
        const int m = std::min (s, b);
        button.setBounds (18 + s - m + (m - b) / 2, y, b, 22);
        s -= m + std::min (s - m, 4);
    }

    const auto back = backButtonBounds.getWidth() >= 1 && backButtonBounds.getHeight() >= 1
                          ? backButtonBounds
                          : juce::Rectangle<int> (W - 209, H - 75, 198, 40);
    backButton.setBounds (back);
    const int backX = back.getX();
    const int c = back.getY() + back.getHeight() / 2;

    const int w = 652 + controlBar.monoPill.getIdealWidth();
    const int x0 = std::max (18, std::min ((W - w) / 2, backX - w - 24));
    const int v = std::max (0, std::min (w, backX - x0 - 24));
    controlBar.setBounds (x0 + w / 2 - v / 2, c - 46 / 2, v, 46);

    const int canvasHeight = std::min (std::max (0, 2 * c - H - 53), std::max (H - 53, 0) - 1);
    canvas.setBounds (1, 52, std::max (W - 2, 0), std::max (0, canvasHeight));

    if (board.pendingFit)
        frameAllNotes (false);
}

void NotesViewer::paint (juce::Graphics& g)
{
    const int W = getWidth();
    const int h = headerHeight();
    drawPanelBackground (g, getLocalBounds().toFloat(), Palette::surface(), 0.0f);

    const auto titleFont = getUiFont (13.0f, FontStyle::bold);
    const int t = std::min (std::max (W - 36, 0), (int) std::ceil (titleFont.getStringWidthFloat ("Notes viewer")) + 2);
    g.setColour (Palette::ink());
    g.setFont (titleFont);
    g.drawText ("Notes viewer", juce::Rectangle<int> (18, 0, t, h), juce::Justification::centredLeft, false);

    const int tagsX = arrangeButtons.front()->getX();
    const int x = 18 + t + std::min (10, std::max (W - 36, 0) - t);
    const int limit = tagsX - 60;
    g.setColour (Palette::mutedInk());
    g.setFont (getUiFont (10.0f));
    g.drawText (countsText(), juce::Rectangle<int> (std::min (x, limit), 0, std::max (limit - x, 0), h),
                juce::Justification::centredLeft, true);
    g.drawText ("Arrange by", juce::Rectangle<int> (tagsX - 70, 0, 64, h), juce::Justification::centredRight, false);

    const auto search = searchField.getBounds().toFloat();
    drawIcon (g, IconId::search, { search.getX() + 8, search.getY() + (search.getHeight() - 11) * 0.5f, 11, 11 },
              Palette::mutedInk(), 0.8f);

    g.setColour (Palette::border());
    g.fillRect (1, 50, W - 2, 1);
    g.fillRect (1, canvas.getBottom(), W - 2, 1);
}

void NotesViewer::visibilityChanged()
{
    if (isVisible())
    {
        board.pendingFit = true;
        refresh();
        frameAllNotes (false);
        startAnimating();
    }
    else
    {
        stopTimer();
    }
}

void NotesViewer::timerCallback()
{
    auto& b = board;
    bool moving = false;

    for (auto& card : b.cards)
    {
        const auto dx = card.targetX - card.x, dy = card.targetY - card.y;
        if (std::hypot (dx, dy) < 0.5f)
        {
            card.x = card.targetX;
            card.y = card.targetY;
        }
        else
        {
            card.x += dx * 0.18f;
            card.y += dy * 0.18f;
            moving = true;
        }

        const auto dv = card.targetVisibility - card.visibility;
        if (std::abs (dv) < 0.002f)
            card.visibility = card.targetVisibility;
        else
        {
            card.visibility += dv * 0.25f;
            moving = true;
        }
    }

    const auto oldZoom = b.zoom;
    if (std::abs (b.targetZoom - b.zoom) < 0.002f)
        b.zoom = b.targetZoom;
    else
    {
        b.zoom += (b.targetZoom - b.zoom) * 0.2f;
        moving = true;
    }
    if (b.zoom != oldZoom)
        b.lastViewChangeMs = nowMs();

    if (std::hypot (b.targetPanX - b.panX, b.targetPanY - b.panY) >= 0.5f)
    {
        b.panX += (b.targetPanX - b.panX) * 0.2f;
        b.panY += (b.targetPanY - b.panY) * 0.2f;
        canvas.repaint();
        return;
    }

    b.panX = b.targetPanX;
    b.panY = b.targetPanY;
    if (moving)
    {
        canvas.repaint();
        return;
    }

    if (b.cardImagesDeferred && nowMs() - b.lastViewChangeMs >= pictureQuietMs)
    {
        b.cardImagesDeferred = false;
        canvas.repaint();
        return;
    }

    // Settled: only the playing note's cards move, along their bars.
    bool anyActive = false;
    if (model.notesViewerOpen && model.activeLickId.has_value())
    {
        for (const auto& card : b.cards)
        {
            if (canvas.isActiveCard (card))
            {
                anyActive = true;
                canvas.repaint (canvas.cardRect (card).expanded (4.0f).getSmallestIntegerContainer());
            }
        }
        if (anyActive && model.playing)
            return;
    }

    if (! b.cardImagesDeferred)
        stopTimer();
}

} // namespace quenwick
