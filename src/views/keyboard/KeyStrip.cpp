/*
 * Draws a scrolling strip of 49 white and 35 black piano keys, colours them by the model's heat
 * map and sounds the key that is pressed. Key bounds are built once in content pixels; painting
 * subtracts the model's scroll and hit testing adds it. A left press starts a HeldTone, whose
 * level follows vertical movement until a mainly sideways drag ends the tone and scrolls instead.
 * Scroll, geometry and heat live in the model, and timelineChanged() repaints only if a painted
 * value differs from the last whole paint.
 */
#include "views/keyboard/KeyStrip.h"

#include <array>
#include <cmath>

#include "audio/PitchHeat.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"
#include "ui/WheelNotches.h"

namespace quenwick
{
namespace
{

constexpr float whiteWidth = 26.0f;
constexpr float whiteHeight = 74.0f;
constexpr float blackWidth = 16.64f;
constexpr float blackHeight = 46.0f;
constexpr double middleC = 60.0;
constexpr double levelDragPixels = 220.0;
constexpr int dragScrollThreshold = 6;

std::vector<KeyStripKey> buildKeys()
{
    // Semitones above C for the white keys, then for the black key at each one's right edge, with
    // -1 after E and B, where there is none. The first white key gets 0 + 2 * 12 = 24, the last, i
    // = 48, gets 11 + 8 * 12 = 107.
    static constexpr std::array<int, 7> whiteSteps { 0, 2, 4, 5, 7, 9, 11 };
    static constexpr std::array<int, 7> blackSteps { 1, 3, -1, 6, 8, 10, -1 };

    std::vector<KeyStripKey> keys;
    for (int i = 0; i < 49; ++i)
    {
        const auto octave = i / 7, step = i % 7;
        keys.push_back ({ whiteSteps[(size_t) step] + (octave + 2) * 12, false,
                          { (float) i * whiteWidth, 0.0f, whiteWidth, whiteHeight },
                          step == 0 ? "C" + juce::String (octave + 1) : juce::String() });
    }
    for (int i = 0; i < 49; ++i)
    {
        const auto octave = i / 7, step = i % 7;
        if (blackSteps[(size_t) step] < 0)
            continue;
        // Centred on the line between two white keys: i = 0 puts note 25 around x = 26, from 17.68
        // to 34.32.
        keys.push_back ({ blackSteps[(size_t) step] + (octave + 2) * 12, true,
                          { (float) (i + 1) * whiteWidth - blackWidth / 2.0f, 0.0f, blackWidth, blackHeight }, {} });
    }
    return keys;
}

juce::Path keyShape (juce::Rectangle<float> r)
{
    juce::Path p;
    p.addRoundedRectangle (r.getX(), r.getY(), r.getWidth(), r.getHeight(),
                           juce::jmin (r.getWidth() / 2.0f, 3.0f), juce::jmin (r.getHeight() / 2.0f, 3.0f),
                           false, false, true, true);
    return p;
}

} // namespace

const std::vector<KeyStripKey>& keyStripKeys()
{
    static const auto keys = buildKeys();
    return keys;
}

double noteToKeyX (double pitch)
{
    // Twelve semitones span seven white keys, 182 pixels: 24 gives 13 and 60 gives 21 * 26 + 13 =
    // 559. Pitches between two Cs are evenly spaced, so they need not fall on their key's middle:
    // 28 gives about 73.7, while its key's middle is 65.
    return ((pitch - 24.0) * 7.0 / 12.0) * (double) whiteWidth + (double) whiteWidth / 2.0;
}

juce::uint8 heatAlpha (double heat)
{
    // Heat 0 gives 41, 0.5 gives 133, and 1 or more gives 224.
    return (juce::uint8) std::lround (255.0 * (juce::jlimit (0.0, 1.0, heat) * 0.72 + 0.16));
}

HeldTone::HeldTone (PlayerModel& m) : model (&m) {}

HeldTone::~HeldTone()
{
    // Its holder went while it sounded: the release will never come.
    stop();
}

void HeldTone::start (int note)
{
    midiNote = note;
    sounding = true;
    // The level the user chose, not where the last tone's fade happens to be.
    startLevel = model->toneLevel();
    model->startTone (note);
}

void HeldTone::dragBy (int pixelsDown)
{
    // Counted from the level at the press, so repeated drag events don't add up: from 0.6, 55
    // pixels up gives 0.85.
    if (sounding)
        model->setToneLevel (startLevel - (double) pixelsDown / levelDragPixels);
}

void HeldTone::stop()
{
    // The model is shared, so a holder that isn't sounding must not stop a tone that another one
    // started.
    if (! sounding)
        return;

    sounding = false;
    model->stopTone();
}

//==============================================================================
KeyStrip::KeyStrip (PlayerModel& m) : model (&m), held (m)
{
    model->addListener (this);
}

KeyStrip::~KeyStrip()
{
    // Unregistered before the members go, as held may still stop a tone on the model, which must
    // outlive the strip.
    model->removeListener (this);
}

std::optional<KeyStripKey> KeyStrip::keyAt (juce::Point<float> point) const
{
    // With a scroll of 100, x = 4 is content x 104: at y = 20 that hits the black key 30, at y =
    // 60 the white key 31 that it overlaps.
    const auto content = point.translated ((float) model->getKeyboardScroll(), 0.0f);
    const auto contains = [content] (const KeyStripKey& key)
    {
        const auto& r = key.bounds;
        return content.x >= r.getX() && content.x < r.getRight() && content.y >= r.getY() && content.y < r.getBottom();
    };

    const auto& keys = keyStripKeys();
    for (auto it = keys.rbegin(); it != keys.rend(); ++it)
        if (it->isBlack && contains (*it))
            return *it;
    for (const auto& key : keys)
        if (! key.isBlack && contains (key))
            return key;
    return std::nullopt;
}

void KeyStrip::releaseHeldKey()
{
    if (! held.isSounding())
        return;

    held.stop();
    repaint();
}

void KeyStrip::resized()
{
    const auto w = (double) getWidth();
    // Read before setKeyboardGeometry() overwrites the width it is compared with.
    const bool widthChanged = w != model->getKeyboardGeometry().viewWidth;
    // noteToKeyX is proportional to the pitch: the model needs one point and the octave's width.
    constexpr double c1 = 24.0;
    model->setKeyboardGeometry ({ keyStripContentWidth, w, c1, noteToKeyX (c1), noteToKeyX (c1 + 12.0) - noteToKeyX (c1) });

    // A layout without width doesn't use up the one centring on middle C; that waits for the first
    // real width.
    if (! centredOnce && getWidth() > 0)
    {
        centredOnce = true;
        model->centreKeyboardOn (middleC);
        return;
    }

    // A new width keeps the heat in the middle, where the heat's arrival put it.
    if (widthChanged && getWidth() > 0 && model->isHeatmapEnabled() && model->getTransposedHeat().has_value())
        if (const auto centre = heatCentreNote (*model->getTransposedHeat()))
            model->centreKeyboardOn (*centre);
}

KeyStrip::Shown KeyStrip::shownNow() const
{
    return { model->getKeyboardScroll(), model->isHeatmapEnabled(), model->getTransposedHeat() };
}

void KeyStrip::timelineChanged()
{
    // Compared in place: this runs at frame rate while the view follows the playhead, and a copy
    // of the heat map would allocate each time.
    const bool same = shown.has_value() && shown->scroll == model->getKeyboardScroll()
                      && shown->heatOn == model->isHeatmapEnabled() && shown->heat == model->getTransposedHeat();
    if (! same)
        repaint();
}

void KeyStrip::paint (juce::Graphics& g)
{
    // An empty shown makes the next timelineChanged() repaint the whole strip, so parts left with
    // older values catch up.
    if (g.getClipBounds().contains (getLocalBounds()))
        shown = shownNow();
    else
        shown.reset(); // only a part shows what the model gives now

    const auto scroll = model->getKeyboardScroll();
    const auto visible = juce::Range<float> ((float) scroll, (float) scroll + (float) getWidth());

    // Two passes, as black keys overlap the white ones on both sides and must be drawn last.
    for (const auto black : { false, true })
        for (const auto& key : keyStripKeys())
            if (key.isBlack == black && visible.intersects ({ key.bounds.getX(), key.bounds.getRight() }))
                paintKey (g, key, scroll);
}

void KeyStrip::paintKey (juce::Graphics& g, const KeyStripKey& key, double scroll) const
{
    const auto r = key.bounds.translated ((float) -scroll, 0.0f);
    const auto pressed = held.isSounding() && held.note() == key.midiNote;

    auto heat = 0.0;
    if (model->isHeatmapEnabled() && model->getTransposedHeat().has_value())
        if (const auto found = model->getTransposedHeat()->heat.find (key.midiNote); found != model->getTransposedHeat()->heat.end())
            heat = found->second;

    const auto shape = keyShape (r);
    auto fill = pressed ? Palette::active() : key.isBlack ? Palette::ink() : Palette::surface();
    g.setColour (fill);
    g.fillPath (shape);

    if (heat > 0.001)
    {
        const auto strength = juce::jlimit (0.0, 1.0, heat);
        const auto glow = Palette::heat().withAlpha ((juce::uint8) std::lround (heatAlpha (heat) * 0.85));
        // fill keeps the colour the key ends up with, from which the label's contrast is worked
        // out below.
        fill = fill.overlaidWith (glow);
        g.setColour (glow);
        g.fillPath (shape);

        const auto d = (float) (strength * 9.0 + 4.0);
        // On a white key the dot ends at y = 59, and the widest, 13 pixels, starts at 46, just
        // where the black keys end, so these, drawn later, don't cover it. The space underneath is
        // left for the label.
        const auto bottom = r.getBottom() - (key.isBlack ? 5.0f : 15.0f);
        g.setColour (Palette::heat().withAlpha ((juce::uint8) std::lround (255.0 * (strength * 0.25 + 0.75))));
        g.fillEllipse (r.getCentreX() - d / 2.0f, bottom - d, d, d);
    }

    g.setColour (key.isBlack ? Palette::ink() : Palette::border());
    g.strokePath (keyShape (r.reduced (0.5f)), juce::PathStrokeType (1.0f));

    if (key.label.isNotEmpty())
    {
        const auto font = getUiFont (8.0f, FontStyle::regular);
        const juce::Rectangle<float> box (r.getX(), 0.0f, r.getWidth(), juce::jmax (r.getHeight() - 3.0f, 0.0f));

        // A glowing key's mid-tone keeps a patch of quieter colour behind the label.
        const auto ground = legibleGround (fill, 8.0f, FontStyle::regular);
        if (ground != fill)
        {
            const auto width = font.getStringWidthFloat (key.label) + 4.0f;
            g.setColour (ground);
            g.fillRoundedRectangle (juce::Rectangle<float> (width, font.getHeight() + 1.0f)
                                        .withCentre ({ box.getCentreX(), box.getBottom() - font.getHeight() / 2.0f }),
                                    2.0f);
        }
        g.setColour (legibleTextColour (Palette::mutedInk(), ground, 8.0f, FontStyle::regular));
        g.setFont (font);
        g.drawText (key.label, box, juce::Justification::centredBottom, false);
    }
}

void KeyStrip::mouseDown (const juce::MouseEvent& e)
{
    leftPress = false;

    if (e.mods.isMiddleButtonDown())
    {
        panning = true;
        lastPanX = e.position.x;
        setMouseCursor (juce::MouseCursor::DraggingHandCursor);
        return;
    }

    if (! e.mods.isLeftButtonDown())
        return;

    leftPress = true;
    dragScrolling = false;
    if (const auto key = keyAt (e.position))
    {
        held.start (key->midiNote);
        repaint();
    }
}

void KeyStrip::mouseDrag (const juce::MouseEvent& e)
{
    if (panning)
    {
        model->setKeyboardScroll (model->getKeyboardScroll() - (double) (e.position.x - lastPanX));
        lastPanX = e.position.x;
        return;
    }

    if (! leftPress)
        return;

    const auto dx = e.getDistanceFromDragStartX(), dy = e.getDistanceFromDragStartY();

    if (! dragScrolling && std::abs (dx) > dragScrollThreshold && std::abs (dy) < std::abs (dx))
    {
        // A sideways drag scrolls instead of playing.
        releaseHeldKey();
        dragScrolling = true;
        // Anchored so that the switch itself moves nothing: at scroll 100 and dx = 7 the anchor is
        // 107, which gives 100 now and 97 at dx = 10.
        dragAnchor = (double) dx + model->getKeyboardScroll();
    }

    if (dragScrolling)
        model->setKeyboardScroll (dragAnchor - (double) dx);
    else
        held.dragBy (dy);
}

void KeyStrip::mouseUp (const juce::MouseEvent&)
{
    if (panning)
    {
        panning = false;
        setMouseCursor (juce::MouseCursor::NormalCursor);
        return;
    }

    leftPress = false;
    dragScrolling = false;
    releaseHeldKey();
}

void KeyStrip::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    const auto k = wheel.isSmooth ? 512.0 : 256.0;
    const auto dx = wheel.isSmooth ? wheel.deltaX : notchScaledWheelDelta (wheel.deltaX);
    const auto dy = wheel.isSmooth ? wheel.deltaY : notchScaledWheelDelta (wheel.deltaY);
    const auto x = (double) dx * k, y = (double) dy * k;
    // The stronger axis wins and a tie goes to the vertical one, so a slanted gesture isn't
    // counted twice.
    const auto delta = std::abs (x) > std::abs (y) ? x : y;

    if (delta == 0.0)
        return;

    // A smooth delta of 0.1 moves 51.2 pixels; a scaled notch delta of 0.25 moves 0.25 * 256 * 6 =
    // 384. Positive deltas lower the scroll.
    model->setKeyboardScroll (model->getKeyboardScroll() - (wheel.isSmooth ? delta : 6.0 * delta));
}

} // namespace quenwick
