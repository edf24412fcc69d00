/*
 * Shows a video in a floating window whose height follows from its width and the picture's aspect
 * ratio. setVideoFile() opens a source; the Picture's 33 ms timer polls it until it is ready or
 * failed, then watches for new frames, while the overlay's own 250 ms timer times out a slow load
 * and passes the playhead on. Mouse moves and resizes go through the Constrainer and end in
 * storeFrame(), which turns pixels into fractions for the model; placeInParent() does the reverse.
 * A source leaves through retireSource(), with the picture timer stopped first.
 */
#include "views/video/VideoOverlay.h"

#include <cmath>

#include "ui/Fonts.h"
#include "ui/Icons.h"
#include "ui/Palette.h"

namespace quenwick
{
namespace
{

constexpr int titleBarBottom = 21;

// A stored fraction from a hand-edited library may be anything finite.
double fraction (double value, double whenUnusable)
{
    return std::isfinite (value) ? juce::jlimit (0.0, 1.0, value) : whenUnusable;
}

bool isExistingFile (const juce::String& path)
{
    return path.isNotEmpty() && juce::File::isAbsolutePath (path) && juce::File (path).existsAsFile();
}

} // namespace

//==============================================================================
void VideoOverlay::Constrainer::checkBounds (juce::Rectangle<int>& r, const juce::Rectangle<int>&, const juce::Rectangle<int>& limits,
                                             bool, bool, bool, bool)
{
    // The width is at least 180 and at most 60% of the canvas, and the minimum wins on a narrow
    // one: in a canvas 200 wide, the cap of 120 is raised to 180.
    auto width = r.getWidth() < minimumWidth ? minimumWidth
                                             : std::min (r.getWidth(), std::max (minimumWidth, (int) (limits.getWidth() * 0.6)));
    auto height = owner->heightForWidth (width);

    // Too tall for the canvas: the width is worked back from the height there is. In 800 x 200 at
    // 16:9, a width of 480 would need a height of 305; 200 - 36 leaves 164 for the picture, so the
    // width becomes 291 + 2 = 293 and the height 200.
    if (limits.getHeight() < height)
    {
        const auto pictureHeight = limits.getHeight() < 38 ? 1 : limits.getHeight() - 36;
        width = std::max ((int) (pictureHeight * owner->aspect) + 2, minimumWidth);
        height = owner->heightForWidth (width);
    }

    // The inner max keeps the upper limit from falling below the lower one; an overlay larger than
    // the canvas is pinned to its left or top edge.
    const auto x = juce::jlimit (limits.getX(), std::max (limits.getX(), limits.getRight() - width), r.getX());
    const auto y = juce::jlimit (limits.getY(), std::max (limits.getY(), limits.getBottom() - height), r.getY());
    r = { x, y, width, height };
}

//==============================================================================
VideoOverlay::Grip::Grip (VideoOverlay& overlay, Constrainer& c) : juce::ResizableCornerComponent (&overlay, &c), owner (&overlay) {}

void VideoOverlay::Grip::paint (juce::Graphics& g)
{
    const auto highlighted = isMouseOverOrDragging();
    g.setColour (highlighted ? Palette::ink() : Palette::mutedInk());
    const auto ex = (float) std::max (getWidth() - 4, 0) + 2.0f;
    const auto ey = (float) std::max (getHeight() - 4, 0) + 2.0f;
    for (const auto o : { 0.0f, 4.0f, 8.0f })
        g.drawLine (ex - 11.0f + o, ey, ex, ey - 11.0f + o, 1.2f);
}

void VideoOverlay::Grip::mouseUp (const juce::MouseEvent& e)
{
    juce::ResizableCornerComponent::mouseUp (e);
    owner->storeFrame();
}

//==============================================================================
VideoOverlay::SizeChip::SizeChip (juce::String chipText) : text (std::move (chipText)) {}

void VideoOverlay::SizeChip::paint (juce::Graphics& g)
{
    if (isActive || isHovered)
    {
        g.setColour (isPressed ? Palette::pressed() : isActive ? Palette::active() : Palette::hover());
        g.fillRoundedRectangle (getLocalBounds().toFloat(), 3.0f);
    }
    g.setColour (isActive ? Palette::ink() : Palette::mutedInk());
    g.setFont (getUiFont (9.0f, FontStyle::bold));
    g.drawText (text, getLocalBounds(), juce::Justification::centred, false);
}

//==============================================================================
VideoOverlay::Picture::Picture (VideoOverlay& overlay) : owner (&overlay)
{
    setInterceptsMouseClicks (false, false);
    // A new frame repaints the picture alone, not the overlay and the waveform under it.
    setOpaque (true);
}

void VideoOverlay::Picture::start()
{
    lastSerial = -1;
    startTimer (33);
}

void VideoOverlay::Picture::timerCallback()
{
    auto* source = owner->frames.get();
    if (source == nullptr)
    {
        stopTimer();
        return;
    }

    if (! owner->loaded)
    {
        const auto state = source->getState();
        // onLoadFailed() retires the source, so the pointer taken above must not be used after it
        // and the tick ends here.
        if (state == VideoFrames::failed)
        {
            owner->onLoadFailed();
            return;
        }
        if (state == VideoFrames::ready)
            owner->onLoaded();
    }

    int serial = -1;
    source->getLatestFrame (serial);
    if (serial != lastSerial)
    {
        lastSerial = serial;
        repaint();
    }
}

void VideoOverlay::Picture::paint (juce::Graphics& g)
{
    // An opaque component has to cover its whole area, so the black comes before the early
    // returns.
    g.fillAll (juce::Colours::black);
    if (owner->frames == nullptr)
        return;

    int serial = -1;
    const auto frame = owner->frames->getLatestFrame (serial);
    if (! frame.isValid())
        return;

    g.setImageResamplingQuality (juce::Graphics::mediumResamplingQuality);
    g.drawImageWithin (frame, 0, 0, getWidth(), getHeight(), juce::RectanglePlacement::centred);
}

//==============================================================================
VideoOverlay::VideoOverlay (PlayerModel& m)
    : model (&m), closeButton (IconId::clear, 11.0f)
{
    setComponentID ("video-overlay");
    setOpaque (true);

    closeButton.strokeScale = 0.9f;
    closeButton.isMuted = true;
    closeButton.setTooltip ("Hide the video (V)");
    closeButton.onClick = [this] { model->setVideoVisible (false); };

    const char* names[] = { "Small", "Medium", "Large" };
    for (int i = 0; i < 3; ++i)
    {
        sizeChips[i].setTooltip (juce::String (names[i]) + " picture");
        sizeChips[i].onClick = [this, i] { setSizeIndex (i); };
    }

    addAndMakeVisible (grip);
    addAndMakeVisible (closeButton);
    for (auto& chip : sizeChips)
        addAndMakeVisible (chip);
    addAndMakeVisible (picture);

    model->addListener (this);
}

VideoOverlay::~VideoOverlay()
{
    model->removeListener (this);
    stopTimer();
    picture.stop();
    // This may add one more closer thread, so it precedes the joins below; destroying a
    // std::thread that is still joinable would terminate the program.
    retireSource();

    // At the end of the program: the decoders still closing get the time they need.
    for (auto& retiree : retirees)
        retiree.thread.join();
}

void VideoOverlay::retireSource()
{
    if (frames == nullptr)
        return;

    if (frames->getState() != VideoFrames::opening)
    {
        frames.reset();
        return;
    }

    // A decoder still opening its file may sit in a read; it is closed on a thread of its own.
    std::erase_if (retirees, [] (Retiree& r)
    {
        // A closer is joined here only once its flag is set, so the join hardly waits; the others
        // stay for a later call or the destructor.
        if (! r.done->load())
            return false;
        r.thread.join();
        return true;
    });

    auto done = std::make_shared<std::atomic<bool>> (false);
    // Moving frames out leaves it null, so a second call returns at the top and a new source can
    // be stored while the old one closes.
    std::thread closer ([source = std::shared_ptr<VideoFrames> (std::move (frames)), done]() mutable
    {
        // The decoder is gone before the flag is set; a set flag means that just the thread's exit
        // is left to wait for.
        source.reset();
        done->store (true);
    });
    retirees.push_back ({ std::move (closer), std::move (done) });
}

void VideoOverlay::setVideoFile (const juce::String& path)
{
    const auto changed = path != videoPath;
    // The same path is opened again only after a failure that the model no longer reports. While
    // both flags stand, repeated refreshes leave the file alone instead of reopening it each time.
    const auto retry = ! changed && failed && ! model->hasVideoFailed();
    if (! changed && ! retry)
        return;

    videoPath = path;
    loaded = failed = false;
    loadStartMs = juce::Time::getMillisecondCounterHiRes();
    picture.stop();
    retireSource();
    repaint();

    videoFileExists = isExistingFile (path);
    if (! videoFileExists)
        return;

    frames = createVideoFrames (path);
    if (frames != nullptr)
        picture.start();
}

void VideoOverlay::onLoaded()
{
    loaded = true;
    // An unusable ratio keeps the previous one, 16:9 at first, so that no NaN or zero reaches
    // heightForWidth().
    if (const auto reported = frames->getAspectRatio(); std::isfinite (reported) && reported > 0.0)
        aspect = reported;

    placeInParent();
    if (isVisible())
        frames->setPosition (model->getPlayhead());
    repaint();
}

void VideoOverlay::onLoadFailed()
{
    loaded = false;
    failed = true;
    picture.stop();
    retireSource();
    model->reportVideoFailure();
    repaint();
}

void VideoOverlay::timerCallback()
{
    // The clock also runs while the overlay is hidden, but this tick does not: a file still
    // opening after 30 s hidden fails on the first tick once the overlay is shown.
    if (! loaded && ! failed && videoFileExists
        && juce::Time::getMillisecondCounterHiRes() - loadStartMs > loadTimeoutMs)
    {
        onLoadFailed();
        return;
    }

    if (loaded && frames != nullptr)
        frames->setPosition (model->getPlayhead());
}

void VideoOverlay::positionChanged (double)
{
    if (isVisible() && loaded && frames != nullptr)
        frames->setPosition (model->getPlayhead());
}

void VideoOverlay::visibilityChanged()
{
    if (! isVisible())
    {
        stopTimer();
        return;
    }

    startTimer (250);
    if (loaded && frames != nullptr)
        frames->setPosition (model->getPlayhead());
}

//==============================================================================
int VideoOverlay::heightForWidth (int width) const
{
    // The 2 are the side borders; the 36 are 20 of title, 14 of grip strip and 2 of border. A
    // width of 180 at 16:9 gives 178 / 1.78 = 100 for the picture, so 136 in all. The picture gets
    // at least 1 pixel.
    const auto p = std::lround ((width - 2) / std::max (aspect, 0.1));
    return p < 2 ? 37 : (int) p + 36;
}

void VideoOverlay::placeInParent()
{
    auto* parent = getParentComponent();
    if (parent == nullptr || parent->getWidth() <= 0 || parent->getHeight() <= 0)
        return;

    const auto pw = parent->getWidth(), ph = parent->getHeight();
    const juce::Rectangle<int> limits (0, 0, pw, ph);
    const auto& frame = model->getVideoFrame();

    // The size is made legal before the fractions place it, so that an overlay stored wider
    // than the canvas now allows still lands in the corner it was left in.
    const auto width = (int) std::lround (pw * fraction (frame.w, 0.34));
    juce::Rectangle<int> bounds (0, 0, width, heightForWidth (width));
    constrainer.checkBounds (bounds, getBounds(), limits, false, false, false, false);

    // The fractions divide the free space, not the canvas. With the fallback values, a 1000 x 600
    // canvas at 16:9 gives 340 x 226, placed at 660, 374: the bottom right corner.
    bounds.setPosition ((int) std::lround (std::max (0, pw - bounds.getWidth()) * fraction (frame.x, 1.0)),
                        (int) std::lround (std::max (0, ph - bounds.getHeight()) * fraction (frame.y, 1.0)));
    constrainer.checkBounds (bounds, getBounds(), limits, false, false, false, false);
    setBounds (bounds);
    // setBounds() calls resized() only when the size changes, but the chips depend on the canvas
    // too: an overlay 180 wide matches no chip in a canvas of 600 (0.3) and Small in one of 700
    // (0.257).
    updateChips();
}

void VideoOverlay::storeFrame()
{
    auto* parent = getParentComponent();
    if (parent == nullptr)
        return;

    const auto pw = parent->getWidth(), ph = parent->getHeight();
    // The inverse of placeInParent(): 340 wide at x = 330 in a canvas of 1000 stores 330 / 660 =
    // 0.5. Without free space the division is skipped and 1.0 is stored.
    const auto dx = pw - getWidth(), dy = ph - getHeight();

    VideoFrameRect frame;
    frame.x = dx < 1 ? 1.0 : juce::jlimit (0.0, 1.0, (double) getX() / dx);
    frame.y = dy < 1 ? 1.0 : juce::jlimit (0.0, 1.0, (double) getY() / dy);
    frame.w = pw < 1 ? 0.34 : juce::jlimit (0.1, 1.0, (double) getWidth() / pw);
    model->setVideoFrame (frame);

    updateChips();
    repaint();
}

int VideoOverlay::sizeIndex() const
{
    auto* parent = getParentComponent();
    if (parent == nullptr || parent->getWidth() <= 0)
        return -1;

    for (int i = 0; i < 3; ++i)
        if (std::abs ((double) getWidth() / parent->getWidth() - sizeFractions[i]) < 0.02)
            return i;
    return -1;
}

void VideoOverlay::setSizeIndex (int index)
{
    auto frame = model->getVideoFrame();
    frame.w = sizeFractions[juce::jlimit (0, 2, index)];
    model->setVideoFrame (frame);
    // storeFrame() then records what the constrainer allowed, not what was asked: Small in a 600 x
    // 400 canvas asks for 150, gets 180 and is stored as 0.3.
    placeInParent();
    storeFrame();
}

void VideoOverlay::updateChips()
{
    const auto current = sizeIndex();
    for (int i = 0; i < 3; ++i)
    {
        sizeChips[i].isActive = current == i;
        sizeChips[i].repaint();
    }
}

//==============================================================================
void VideoOverlay::resized()
{
    const auto a = std::max (0, getWidth() - 2), b = std::max (0, getHeight() - 2);
    const auto t = std::min (b, 20);
    const auto c = std::max (0, t - 6);

    const auto slot = std::min (a, 20);
    closeButton.setBounds (a - slot + 4, 4, std::max (0, slot - 6), c);

    // The chips are laid from right to left, beginning beside the close button: at an overlay
    // width of 180, L lands at x = 141, M at 124 and S at 107.
    auto right = a - slot + 1;
    right -= std::min (2, std::max (0, right - 1));
    for (int i = 2; i >= 0; --i)
    {
        const auto width = std::min (16, std::max (0, right - 1));
        sizeChips[i].setBounds (right - width, 4, width, c);
        right -= width;
        if (i > 0)
            right -= std::min (1, std::max (0, right - 1));
    }

    grip.setBounds (a - slot + 1, 1 + b - std::min (b, 14), slot, std::min (b, 14));
    // This leaves the picture the height - 36 that heightForWidth() counts on; a strip changed
    // here must change there, in paint() and in the Constrainer.
    picture.setBounds (1, t + 1, a, b - t - std::min (b - t, 14));
    updateChips();
}

void VideoOverlay::paint (juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight();
    const auto a = std::max (0, w - 2), b = std::max (0, h - 2);

    g.fillAll (Palette::surface());
    g.setColour (juce::Colours::black);
    g.fillRect (1, 21, std::max (0, w - 2), std::max (0, std::max (0, h - 22) - 14));
    g.setColour (Palette::border());
    g.drawRect (getLocalBounds(), 1);

    g.setColour (Palette::mutedInk());
    g.setFont (getUiFont (9.0f, FontStyle::bold));
    g.drawText ("VIDEO", 7, 1, std::max (0, a - 6), std::min (b, 20), juce::Justification::centredLeft, false);

    if (! loaded && videoFileExists && ! failed)
    {
        g.setFont (getUiFont (9.0f, FontStyle::regular));
        g.drawText (juce::String (juce::CharPointer_UTF8 ("loading\xe2\x80\xa6")), 45, 1, std::max (0, a - 44), std::min (b, 20),
                    juce::Justification::centredLeft, false);
    }
}

void VideoOverlay::mouseDown (const juce::MouseEvent& e)
{
    if (e.position.y > titleBarBottom || e.mods.isRightButtonDown())
        return;

    // The flag ties drag and release to a press in the title. Presses lower down reach the same
    // handlers and must neither move nor store the overlay.
    draggingTitle = true;
    dragger.startDraggingComponent (this, e);
}

void VideoOverlay::mouseDrag (const juce::MouseEvent& e)
{
    if (draggingTitle)
        dragger.dragComponent (this, e, &constrainer);
}

void VideoOverlay::mouseUp (const juce::MouseEvent&)
{
    if (! draggingTitle)
        return;

    draggingTitle = false;
    storeFrame();
}

void VideoOverlay::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (e.position.y > titleBarBottom)
        return;

    // A size that matches no chip gives -1, so the cycle begins at Small; from Large it wraps
    // round to Small.
    setSizeIndex ((sizeIndex() + 1) % 3);
}

} // namespace quenwick
