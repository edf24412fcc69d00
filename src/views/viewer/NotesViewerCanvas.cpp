// The notes viewer's board surface: blocks and cards painted (cards from cached pictures while
// small), and the mouse turned into model calls.

#include "library/LibraryStore.h"
#include "views/viewer/NotesViewer.h"

#include <cmath>

#include "model/TimeText.h"
#include "ui/Fonts.h"
#include "ui/Icons.h"
#include "ui/Menus.h"
#include "ui/Palette.h"
#include "ui/UiDrawing.h"
#include "ui/WheelNotches.h"

namespace quenwick
{
namespace
{

// Caps how many card pictures a single paint may build, so a board full of stale pictures is
// refreshed over several paints rather than in one long one. Cards beyond the cap are marked as
// deferred and shown from their old picture, or drawn directly if they have none.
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

// The opaque result of a block's translucent fill over the window background. Cards are veiled
// with it when they fade, so it must use the same 0x8c surface alpha as the block fill in paint,
// or faded cards would show as patches of another shade.
juce::Colour blockBackdrop()
{
    return Palette::windowBackground().overlaidWith (Palette::surface().withAlpha ((juce::uint8) 0x8c));
}

// The group key is part of the identity because the note's id alone would not tell apart two cards
// that show the same note in different groups.
juce::String cardKey (const NoteCard& card)
{
    return card.lick.id.toDashedString().toUpperCase() + "|" + card.groupKey;
}

} // namespace

//==============================================================================
NotesViewer::Canvas::Canvas (NotesViewer& owner) : viewer (owner)
{
    setMouseCursor (juce::MouseCursor::NormalCursor);
}

// Board to canvas: scale by the zoom first, then add the pan, which is in canvas pixels. A card at
// x = 100 with zoom 2 and panX 30 starts at 230. Painting and hit tests both go through here, so
// they agree on where a card is.
juce::Rectangle<float> NotesViewer::Canvas::cardRect (const NoteCard& card) const
{
    const auto& b = viewer.board;
    return { card.x * b.zoom + b.panX, card.y * b.zoom + b.panY, board::cardWidth * b.zoom, board::cardHeight * b.zoom };
}

namespace
{
// Half-open test: the left and top edges belong to the rectangle, the right and bottom ones do
// not, so a point on the border shared by two touching rectangles hits one of them.
bool holds (juce::Rectangle<float> r, juce::Point<float> p)
{
    return p.x >= r.getX() && p.x < r.getRight() && p.y >= r.getY() && p.y < r.getBottom();
}
} // namespace

// The box runs from 50 to 182 card units across, the same extent as the bar in drawCard, and is
// centred on the bar's line at 58 (47 + 11). The extra 4 pixels above and below are not scaled,
// which keeps the bar easy to grab at small zooms.
bool NotesViewer::Canvas::inBar (const NoteCard& card, juce::Point<float> p) const
{
    const auto r = cardRect (card);
    const auto z = viewer.board.zoom;
    return holds ({ r.getX() + 50 * z, r.getY() + 47 * z - 4, 132 * z, 22 * z + 8 }, p);
}

// The circle painted by drawCard, widened by 3 unscaled pixels on each side. The offsets 14, 47
// and 22 must change in both places together.
bool NotesViewer::Canvas::inPlayButton (const NoteCard& card, juce::Point<float> p) const
{
    const auto r = cardRect (card);
    const auto z = viewer.board.zoom;
    return holds ({ r.getX() + 14 * z - 3, r.getY() + 47 * z - 3, 22 * z + 6, 22 * z + 6 }, p);
}

// Searches backwards because paint draws the cards in list order, so the last one lies on top.
// Cards at half visibility or less are ignored. The pointer leads into the board's own list:
// callers copy what they need before a model call that may rearrange the board.
const NoteCard* NotesViewer::Canvas::cardAt (juce::Point<float> p) const
{
    const auto& cards = viewer.board.cards;
    for (auto it = cards.rbegin(); it != cards.rend(); ++it)
        if (it->visibility > 0.5f && holds (cardRect (*it), p))
            return &*it;
    return nullptr;
}

// Compares track and note but not the group, so if a note has cards in several groups, they all
// count as active together.
bool NotesViewer::Canvas::isActiveCard (const NoteCard& card) const
{
    const auto& m = viewer.model;
    return m.getCurrentTrackId() == card.trackId && m.getActiveLickId() == card.lick.id;
}

// The scale comes from the width of r and not from the board's zoom, which lets the same code
// paint straight onto the canvas or into a picture whose origin is 0, 0. The opacity o is
// multiplied into each colour, so overlapping parts of a half-faded card show through one another.
void NotesViewer::Canvas::drawCard (juce::Graphics& g, const NoteCard& card, juce::Rectangle<float> r, float o) const
{
    const auto& m = viewer.model;
    const auto z = r.getWidth() / board::cardWidth;
    const bool active = isActiveCard (card);
    const bool playing = m.isPlaying() && m.currentLoop().enabled && active;
    const bool hovered = isHovered (card);
    const auto label = cardLabelColour (card.lick.colorLabel);

    const auto base = hovered ? Palette::hover() : Palette::surface();
    // A mid-tone, on which no text reads, is darkened or lightened until its track line does.
    const auto fill = legibleGround (base.interpolatedWith (label, playing ? 0.5f : hovered ? 0.35f : 0.22f).withAlpha (1.0f),
                                     11 * z, FontStyle::regular);
    const juce::Colour darkInk (0xff171717), lightInk = Palette::lightInk();
    // Texts and marks read on the fill: where neither ink reaches a contrast of 4.5 (a mid-tone
    // fill), black or white does; the muted line is as quiet as that contrast allows.
    const auto ink = readableOn (contrastRatio (darkInk, fill) >= contrastRatio (lightInk, fill) ? darkInk : lightInk, fill);
    // Tries up to six mixes of ink and fill, from 30 % fill down to 5 %, and takes the first that
    // still has a contrast of 4.5. If none has, the muted text keeps the full ink.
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

    const auto nameFont = getUiFont (14 * z, FontStyle::bold);
    g.setColour (faded (ink));
    g.setFont (nameFont);
    g.drawText (textThatCanShow (card.lick.name, nameFont, 200 * z - 26 * z),
                juce::Rectangle<float> (r.getX() + 14 * z, r.getY() + 9 * z, 200 * z - 26 * z, 18 * z),
                juce::Justification::centredLeft, true);

    auto trackLine = card.trackTitle;
    if (card.trackSoloist.isNotEmpty())
        trackLine << juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 ")) << card.trackSoloist;
    const auto lineFont = getUiFont (11 * z);
    g.setColour (faded (legibleTextColour (muted, fill, 11 * z, FontStyle::regular)));
    g.setFont (lineFont);
    g.drawText (textThatCanShow (trackLine, lineFont, 200 * z - 26 * z),
                juce::Rectangle<float> (r.getX() + 14 * z, r.getY() + 28 * z, 200 * z - 26 * z, 14 * z),
                juce::Justification::centredLeft, true);

    // Play button.
    const juce::Rectangle<float> circle (r.getX() + 14 * z, r.getY() + 47 * z, 22 * z, 22 * z);
    const auto circleColour = playing ? mark : ink.withAlpha (hovered ? 0.85f : 0.72f);
    g.setColour (faded (circleColour));
    g.fillEllipse (circle);
    // The circle may be translucent, so the icon's contrast is measured against the colour that
    // results on the fill, not against the circle's own colour.
    const auto behind = fill.overlaidWith (circleColour);
    const auto iconColour = readableOn (contrastRatio (darkInk, behind) >= contrastRatio (lightInk, behind) ? darkInk : lightInk, behind);
    drawIcon (g, playing ? IconId::stop : IconId::play, circle.reduced (22 * z * 0.3f), faded (iconColour), 1.0f);

    // Position bar and knob.
    double progress = 0.0;
    if (active && card.lick.a < card.lick.b)
        progress = juce::jlimit (0.0, 1.0, (m.getPlayhead() - card.lick.a) / (card.lick.b - card.lick.a));

    const auto bx0 = r.getX() + 50 * z, bx1 = r.getX() + 200 * z - 18 * z;
    const auto barY = r.getY() + 58 * z;
    const auto thickness = std::max (2 * z, 1.5f);
    const auto knobX = bx0 + (bx1 - bx0) * (float) progress;
    // The bar is painted as two pieces that meet at the knob: the rest of the way is translucent,
    // and would tint the played part if it ran beneath it.
    g.setColour (faded (muted.withAlpha ((juce::uint8) 140)));
    g.fillRect (juce::Rectangle<float> (knobX, barY - thickness * 0.5f, std::max (0.0f, bx1 - knobX), thickness));
    g.setColour (faded (ink));
    g.fillRect (juce::Rectangle<float> (bx0, barY - thickness * 0.5f, std::max (0.0f, knobX - bx0), thickness));

    // Below a zoom of about 0.62 the knob stops shrinking and stays 8 pixels wide, so it can still
    // be seen.
    const auto d = std::max (13 * z, 8.0f);
    const auto knob = juce::Rectangle<float> (d, d).withCentre ({ knobX, barY });
    g.setColour (faded (fill));
    g.fillEllipse (knob);
    g.setColour (faded (ink));
    g.drawEllipse (knob.reduced (0.75f), 1.5f);
    g.fillEllipse (juce::Rectangle<float> (d * 0.3f, d * 0.3f).withCentre (knob.getCentre()));
}

// Paints the card into a picture of s pixels per canvas unit and stamps it with the state it was
// made for. Of r only the size matters; paint decides where the picture goes. The stamps are what
// paint later compares to find a stale picture, so anything new that changes the look of a cached
// card needs a stamp as well.
void NotesViewer::Canvas::renderCardImage (NoteCard& card, juce::Rectangle<float> r, float s) const
{
    const auto z = r.getWidth() / board::cardWidth;
    // Rounded up so that a fractional card size loses no edge, and at least one pixel each way so
    // that the picture is valid at tiny sizes.
    juce::Image picture (juce::Image::ARGB, std::max (1, (int) std::ceil (r.getWidth() * s)),
                         std::max (1, (int) std::ceil (r.getHeight() * s)), true);
    {
        juce::Graphics g (picture);
        g.addTransform (juce::AffineTransform::scale (s));
        const juce::Rectangle<float> local (0, 0, r.getWidth(), r.getHeight());
        drawCard (g, card, local, 1.0f);
        // Fading is baked in as a veil of the block's colour over a card drawn opaque. At
        // visibility 0.3 the veil has an alpha of 0.7, leaving 30 % of the card.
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

// Blocks go first, then the cards over them. Each card near the view takes one of two ways: drawn
// directly if it is large, active or hovered, else shown from its picture, which is built here
// when it is stale and the view is at rest.
void NotesViewer::Canvas::paint (juce::Graphics& g)
{
    auto& b = viewer.board;
    const auto w = (float) getWidth(), h = (float) getHeight();
    g.fillAll (Palette::windowBackground());

    if (b.cards.empty())
    {
        g.setColour (legibleTextColour (Palette::mutedInk(), Palette::windowBackground(), 11.0f, FontStyle::regular));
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

        const auto blockFill = Palette::surface().withAlpha ((juce::uint8) 0x8c);
        g.setColour (blockFill);
        g.fillRoundedRectangle (r, 10 * z);
        g.setColour (Palette::border().withAlpha ((juce::uint8) 0xcc));
        // Moved in by half a pixel so that the one-pixel outline lies inside the fill; the size is
        // kept from going negative for tiny blocks.
        g.drawRoundedRectangle (juce::Rectangle<float> (r.getX() + 0.5f, r.getY() + 0.5f, std::max (0.0f, r.getWidth() - 1),
                                                        std::max (0.0f, r.getHeight() - 1)),
                                10 * z, 1.0f);

        auto header = juce::Rectangle<float> (r.getX() + 16 * z, r.getY() + 8 * z, r.getWidth() - 32 * z, 20 * z);
        g.setColour (legibleTextColour (Palette::mutedInk(), Palette::windowBackground().overlaidWith (blockFill), 12 * z, FontStyle::regular));
        g.setFont (getUiFont (12 * z));
        g.drawText (juce::String (block.count), header, juce::Justification::centredRight, false);

        if (block.colourIndex >= 0)
        {
            const auto d = 12 * z;
            auto dotColour = cardLabelColour (block.colourIndex);
            dotColour = dotColour.withSaturation (std::min (1.0f, dotColour.getSaturation() * 1.5f));
            // Where the header is narrower than the dot, the dot is centred on the width there is.
            // Otherwise the caption moves right by the dot and a gap: at zoom 1 that is 12 + 7 =
            // 19 pixels.
            const auto fit = std::min (header.getWidth(), d);
            g.setColour (dotColour);
            g.fillEllipse (header.getX() + (fit - d) / 2, header.getY() + (20 * z - d) / 2, d, d);
            const auto shift = fit + std::min (header.getWidth() - fit, 7 * z);
            header = header.withTrimmedLeft (std::max (0.0f, shift));
        }

        const auto captionFont = getUiFont (15 * z, FontStyle::bold);
        // Leaves 40 units at the right for the count, which is drawn in the same row and would
        // otherwise be overwritten by a long caption.
        const auto captionWidth = std::max (header.getWidth() - 40 * z, 0.0f);
        g.setColour (Palette::ink());
        g.setFont (captionFont);
        g.drawText (textThatCanShow (block.caption, captionFont, captionWidth), juce::Rectangle<float> (header.getX(), header.getY(), captionWidth, 20 * z),
                    juce::Justification::centredLeft, true);
    }

    const auto s = std::max (1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    // While the zoom is still changing, each new picture would be stale by the next paint, so the
    // old ones are stretched until the view has been quiet for pictureQuietMs.
    const bool recent = nowMs() - b.lastViewChangeMs < pictureQuietMs;
    // The canvas plus half its size on each side. Cards outside give up their pictures to bound
    // the memory held, while those just beyond the edge keep theirs, so a short pan back and forth
    // rebuilds nothing.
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

        // Above 1.6 a picture would be large, and the active and hovered cards change too often to
        // be worth caching: the position knob moves on one, the colours differ on the other.
        if (z > 1.6f || isActiveCard (card) || isHovered (card))
        {
            drawCard (g, card, r, card.visibility);
            continue;
        }

        // A difference in visibility makes a picture stale once the fade has ended and not at each
        // step of it; until then the veil below stands for the difference.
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

        // A stale picture is better than none, but a card that never had one, or whose build was
        // put off, still has to appear, so it is drawn directly.
        if (card.image.isNull())
        {
            drawCard (g, card, r, card.visibility);
            continue;
        }

        // The corner is moved to a whole physical pixel, so the picture is not smeared between
        // two. At a scale of 1.5, x = 10.1 becomes round (15.15) / 1.5 = 10.
        const juce::Rectangle<float> target (std::round (s * r.getX()) / s, std::round (s * r.getY()) / s,
                                             board::cardWidth * z, board::cardHeight * z);
        g.setOpacity (1.0f);
        g.drawImage (card.image, target, juce::RectanglePlacement::stretchToFit);
        // The veil takes the picture from the visibility it was made at down to the present one:
        // from 0.8 to 0.4 it has an alpha of 0.5. It can only dim, so a card fading in keeps its
        // fainter picture until the fade ends.
        if (card.imageVisibility > card.visibility + 0.001f)
        {
            g.setColour (blockBackdrop().withAlpha (1.0f - card.visibility / card.imageVisibility));
            g.fillRect (target);
        }
    }
}

// Keeps the board point under p where it is. With p.x = 100, panX = 20 and a zoom from 1 to 2,
// panX becomes 100 - 80 * 2 = -60, and the board's 80 is still drawn at 100. The pan must be
// worked out before b.zoom is overwritten, as it needs the old and the new zoom.
void NotesViewer::Canvas::zoomAbout (juce::Point<float> p, float factor)
{
    auto& b = viewer.board;
    const auto zoom = juce::jlimit (0.5f, 4.0f, b.zoom * factor);
    b.panX = p.x - (p.x - b.panX) * zoom / b.zoom;
    b.panY = p.y - (p.y - b.panY) * zoom / b.zoom;
    b.zoom = zoom;
    b.lastViewChangeMs = nowMs();
    // The targets follow at once; left at their old values, an animation still under way would
    // pull the view back.
    b.targetPanX = b.panX;
    b.targetPanY = b.panY;
    b.targetZoom = b.zoom;
    // The pointer has not moved, but another card may lie under it now.
    updateHover (p);
    repaint();
}

// Turns an x on the canvas into a time within the note, clamped to its ends. At zoom 1, 66 pixels
// into the 132-pixel bar of a note from 10 to 14 s gives 12 s. A press passes startNote as true
// and may start the note; the drags that follow pass false and give up if another note has become
// active.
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
        if (m.getCurrentTrackId() != trackId || m.getActiveLickId() != lick.id)
            return;
    }

    m.seek (lick.a + (lick.b - lick.a) * f);
    if (m.isPlaying() && m.isFileLoaded())
        m.setPlayStart (juce::jlimit (0.0, m.duration(), lick.a));

    viewer.startAnimating();
    repaint();
}

// Does nothing while the pointer stays on the same card, so plain mouse movement causes no
// repaints. The key, the note's id and the group key describe one card and are changed together.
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

// The actions run after this method has returned, when the card may be gone and the canvas too.
// They therefore hold copies of the track id and the note, and a SafePointer they test before
// touching the viewer.
juce::PopupMenu NotesViewer::Canvas::buildCardMenu (const NoteCard& card)
{
    auto& m = viewer.model;
    const auto trackId = card.trackId;
    const auto lick = card.lick;
    // Fixed when the menu is built, so the item does what its label says even if playback has
    // changed while the menu was open.
    const bool playing = m.isPlaying() && m.currentLoop().enabled && isActiveCard (card);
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
        if (const auto* track = model.findTrack (trackId))
        {
            // Copied before the call because the pointer leads into the model's own data, which
            // the request may change. A track that is no longer found makes the item do nothing.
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

// A left press acts at once only on a card's bar, where it starts scrubbing. Elsewhere it waits:
// mouseDrag makes it a pan, or mouseUp makes it a click.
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
        // The card is remembered by its ids, not by its address, since the board may be rearranged
        // during the scrub. They are read before seekWithinCard, which may itself cause that.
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

    // Up to 3 pixels still count as a click made with an unsteady hand. lastMouse stays at the
    // press until panning begins, so the first step makes up the whole distance and the board does
    // not lag behind the pointer.
    if (! panning && juce::roundToInt (e.getDistanceFromDragStart()) > 3)
    {
        panning = true;
        setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    }

    if (panning)
    {
        const auto delta = e.position - lastMouse;
        // A pan leaves lastViewChangeMs alone: the pictures depend on the zoom and not on the
        // position, so they stay valid and cards coming into view can be cached straight away.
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
    // The second release of a double-click is dropped here; as a click it would start or stop the
    // note again just as mouseDoubleClick opens it.
    if (wasPanning || e.mods.isPopupMenu() || e.getNumberOfClicks() > 1)
        return;

    const auto* card = cardAt (e.position);
    if (card == nullptr)
        return;

    auto& m = viewer.model;
    const auto trackId = card->trackId;
    const auto lick = card->lick;
    // Only the button stops a note that is playing. A click elsewhere on its card calls
    // playLickOfTrack again.
    if (inPlayButton (*card, e.position) && m.isLickPlaying (trackId, lick))
        m.togglePlayback();
    else
        m.playLickOfTrack (trackId, lick);

    viewer.startAnimating();
}

// The first click of the pair has already gone through mouseUp and may have started the note. A
// double-click on the bar is left out because its presses are scrubs.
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

// A notched wheel zooms, and so does a smooth one with Ctrl held; a smooth wheel alone pans. One
// step multiplies the zoom by 1.12, and a smooth deltaY of 12 / 512 counts as one. As a power,
// equal steps back and forth cancel out unless a zoom limit was reached.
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

// The last mouseMove may have left a card hovered, and no further one comes once the pointer is
// outside. The test avoids a repaint when nothing was lit.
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

} // namespace quenwick
