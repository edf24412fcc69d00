// The video overlay: where it sits and how big, what it stores in the library, and its source's
// life with a real video, a file that is no video, a time-out and a retry.

#include <gtest/gtest.h>

#include "support/PlayerModelTestAccess.h"
#include "audio/MediaTestSupport.h"
#include "model/TestLibrary.h"
#include "ui/UiTestUtils.h"
#include "views/fixtures/CanvasDriver.h"
#include "views/video/VideoOverlay.h"

namespace quenwick
{
namespace
{

class VideoOverlayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        model = &lib.open();
        overlay = std::make_unique<VideoOverlay> (*model);
        canvas.setSize (1000, 400);
        canvas.addChildComponent (*overlay);
    }

    void TearDown() override
    {
        overlay.reset();
    }

    // A track selection clears the model's video failure.
    void selectATrack()
    {
        const auto song = test::addTrack (lib.libraryStore(), "Song", 1.0);
        model->selectTrack (song.id, false);
        ASSERT_TRUE (test::waitForTrackLoad (*model));
        ASSERT_FALSE (model->hasVideoFailed());
    }

    VideoFrameRect storedFrame() const { return lib.savedDocument()->videoFrame; }

    // The striped video of the media tests: 80 x 16, its frame number in its stripes.
    juce::File video() const
    {
        const auto file = lib.folder.child ("clip.mp4");
        if (! file.existsAsFile())
        {
            EXPECT_TRUE (test::writeVideoFixture (file, { 2.0, 80, 16, 25, "libx264", {}, false }));
        }
        return file;
    }

    test::ScopedTheme theme { false };
    test::TestLibrary lib;
    PlayerModel* model = nullptr;
    juce::Component canvas;
    std::unique_ptr<VideoOverlay> overlay;
};

TEST_F (VideoOverlayTest, PlacedFromTheStoredFractionsAndKeptInsideTheCanvas)
{
    struct Case
    {
        const char* what;
        int canvasWidth, canvasHeight;
        VideoFrameRect frame;
        juce::Rectangle<int> bounds;
    };
    // 16:9 until a source tells otherwise: height = round((width - 2) / (16 / 9)) + 36.
    const Case cases[] = {
        { "the default corner", 1000, 400, { 1.0, 1.0, 0.34 }, { 660, 174, 340, 226 } },
        { "top left", 1000, 400, { 0.0, 0.0, 0.25 }, { 0, 0, 250, 176 } },
        { "in the middle", 1000, 400, { 0.5, 0.5, 0.4 }, { 300, 70, 400, 260 } },
        { "wider than 60 % is cut to it", 1000, 600, { 0.0, 0.0, 0.9 }, { 0, 0, 600, 372 } },
        { "never narrower than 180", 250, 400, { 1.0, 1.0, 0.34 }, { 70, 264, 180, 136 } },
        { "too low: as high as the canvas lets it", 1000, 100, { 1.0, 1.0, 0.34 }, { 820, 0, 180, 136 } },
        { "stored wider than the canvas allows: still in its corner", 1000, 400, { 1.0, 1.0, 0.9 }, { 400, 28, 600, 372 } },
        { "fractions from a hand-edited library", 1000, 400, { 7.0, -3.0, 1.0e30 }, { 400, 0, 600, 372 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        canvas.setSize (c.canvasWidth, c.canvasHeight);
        PlayerModelTestAccess::videoFrame (*model) = c.frame;
        overlay->placeInParent();
        EXPECT_EQ (overlay->getBounds(), c.bounds);
    }
}

TEST_F (VideoOverlayTest, SizesStepByChipAndDoubleClickAndAreStored)
{
    overlay->placeInParent();
    EXPECT_EQ (overlay->sizeIndex(), -1);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE (overlay->getSizeChip (i).isActive);

    // "L" by its chip: 55 % of the canvas, stored, and the chip lit.
    overlay->getSizeChip (2).onClick();
    EXPECT_EQ (overlay->getWidth(), 550);
    EXPECT_EQ (overlay->sizeIndex(), 2);
    EXPECT_TRUE (overlay->getSizeChip (2).isActive);
    EXPECT_DOUBLE_EQ (storedFrame().w, 0.55);

    // A double-click in the title bar steps on: L, S, M; below the title bar it does nothing.
    test::PointerDriver pointer (*overlay);
    pointer.doubleClick ({ 40.0f, 10.0f });
    EXPECT_EQ (overlay->sizeIndex(), 0);
    pointer.doubleClick ({ 40.0f, 60.0f });
    EXPECT_EQ (overlay->sizeIndex(), 0);
    pointer.doubleClick ({ 40.0f, 21.0f });
    EXPECT_EQ (overlay->sizeIndex(), 1);
    EXPECT_DOUBLE_EQ (storedFrame().w, 0.4);

    // A width matching no size goes to Small.
    overlay->setBounds (overlay->getBounds().withWidth (300));
    pointer.doubleClick ({ 40.0f, 10.0f });
    EXPECT_EQ (overlay->sizeIndex(), 0);
}

TEST_F (VideoOverlayTest, DraggedByItsTitleBarToACornerItStaysThere)
{
    overlay->placeInParent();
    test::PointerDriver pointer (*overlay);

    // Below the title bar the picture takes no drag.
    const auto before = overlay->getBounds();
    pointer.drag ({ 100.0f, 60.0f }, { -900.0f, -900.0f });
    EXPECT_EQ (overlay->getBounds(), before);

    // Far past the top-left corner: it stops in the corner, and the corner is stored.
    pointer.drag ({ 100.0f, 10.0f }, { -900.0f, -900.0f });
    EXPECT_EQ (overlay->getPosition(), juce::Point<int> (0, 0));
    EXPECT_EQ (storedFrame().x, 0.0);
    EXPECT_EQ (storedFrame().y, 0.0);
    EXPECT_EQ (model->getVideoFrame().x, 0.0);

    // A wider canvas keeps it in that corner.
    canvas.setSize (1400, 600);
    overlay->placeInParent();
    EXPECT_EQ (overlay->getPosition(), juce::Point<int> (0, 0));

    // The grip resizes within the limits and stores the width when let go.
    test::PointerDriver grip (overlay->getGrip());
    grip.drag ({ 10.0f, 10.0f }, { 5000.0f, 10.0f });
    EXPECT_EQ (overlay->getWidth(), 840);
    EXPECT_DOUBLE_EQ (storedFrame().w, 0.6);

    // The close button hides the video through the model.
    model->setVideoVisible (true);
    overlay->getCloseButton().onClick();
    EXPECT_FALSE (model->isVideoVisible());
}

TEST_F (VideoOverlayTest, ARealVideoLoadsOnceAndFollowsThePlayhead)
{
    const auto path = video().getFullPathName();
    overlay->setVisible (true);
    overlay->setVideoFile (path);
    ASSERT_TRUE (overlay->hasSource());
    const auto* source = overlay->getSource();
    EXPECT_TRUE (overlay->getPicture().isTicking());

    ASSERT_TRUE (test::pumpMessagesUntil ([&] { return overlay->isLoaded(); }, 10000));
    EXPECT_DOUBLE_EQ (overlay->getAspect(), 5.0);
    EXPECT_EQ (overlay->getHeight(), juce::roundToInt ((340 - 2) / 5.0) + 36);

    // Every refresh hands the same path: the source is kept, not made again.
    overlay->setVideoFile (path);
    EXPECT_EQ (overlay->getSource(), source);

    model->setPlayheadAndNotify (1.0);
    overlay->positionChanged (1.0);
    ASSERT_TRUE (test::pumpMessagesUntil ([&]
    {
        int serial = 0;
        return std::abs (test::frameNumberFromStripes (overlay->getSource()->getLatestFrame (serial)) - 25) <= 1;
    }, 10000));

    // Its picture is drawn: the frame's light and dark stripes across the middle.
    test::pumpMessagesFor (100);
    const auto image = test::renderComponent (*overlay);
    const auto& picture = overlay->getPicture();
    ASSERT_GT (picture.getHeight(), 10);
    int light = 0, dark = 0;
    for (int x = picture.getX(); x < picture.getRight(); ++x)
    {
        const auto brightness = image.getPixelAt (x, picture.getBounds().getCentreY()).getBrightness();
        light += brightness > 0.6f ? 1 : 0;
        dark += brightness < 0.3f ? 1 : 0;
    }
    EXPECT_GT (light, 20);
    EXPECT_GT (dark, 20);

    // No file: the source goes and nothing loads.
    overlay->setVideoFile ({});
    EXPECT_FALSE (overlay->hasSource());
    EXPECT_FALSE (overlay->getPicture().isTicking());
}

TEST_F (VideoOverlayTest, AFailureMarksTheModelAndIsRetriedOnlyWhenItIsCleared)
{
    const auto junk = lib.folder.child ("junk.mp4");
    ASSERT_TRUE (junk.replaceWithText ("these are no frames"));

    overlay->setVideoFile (junk.getFullPathName());
    ASSERT_TRUE (test::pumpMessagesUntil ([&] { return overlay->hasFailed(); }, 10000));
    EXPECT_TRUE (model->hasVideoFailed());
    EXPECT_FALSE (overlay->hasSource());
    EXPECT_FALSE (overlay->getPicture().isTicking());

    // While the model keeps the failure, the same path is not tried again.
    overlay->setVideoFile (junk.getFullPathName());
    EXPECT_FALSE (overlay->hasSource());

    // Once a track selection cleared it, the next refresh tries again.
    selectATrack();
    overlay->setVideoFile (junk.getFullPathName());
    EXPECT_TRUE (overlay->hasSource());
    EXPECT_FALSE (overlay->hasFailed());
    ASSERT_TRUE (test::pumpMessagesUntil ([&] { return overlay->hasFailed(); }, 10000));

    // A folder, or a file that is gone, makes no source and shows no loading text.
    overlay->setVideoFile (lib.folder.path().getFullPathName());
    EXPECT_FALSE (overlay->hasSource());
    overlay->setVideoFile (lib.folder.child ("gone.mp4").getFullPathName());
    EXPECT_FALSE (overlay->hasSource());
}

TEST_F (VideoOverlayTest, ALoadThatTakesTooLongFailsAndCanBeRetried)
{
    const auto path = video().getFullPathName();
    overlay->setVideoFile (path);
    ASSERT_TRUE (overlay->hasSource());

    // Before the time-out nothing happens; past it the load fails without waiting for its decoder.
    overlay->backdateLoadStart (19000.0);
    overlay->timerCallback();
    EXPECT_FALSE (overlay->hasFailed());
    overlay->backdateLoadStart (2000.0);
    overlay->timerCallback();
    EXPECT_TRUE (overlay->hasFailed());
    EXPECT_FALSE (overlay->hasSource());
    EXPECT_TRUE (model->hasVideoFailed());

    selectATrack();
    overlay->setVideoFile (path);
    ASSERT_TRUE (test::pumpMessagesUntil ([&] { return overlay->isLoaded(); }, 10000));
    EXPECT_FALSE (overlay->hasFailed());
}

} // namespace
} // namespace quenwick
