#pragma once

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "audio/VideoFrames.h"
#include "model/PlayerModel.h"
#include "ui/FlatWidgets.h"

namespace quenwick
{

// The current track's video picture in a small movable, resizable window over the waveform
// canvas, following the playhead. A video source decodes on its own thread; the overlay only
// asks it for the latest frame. Its rectangle is kept in the library as fractions of the canvas.
class VideoOverlay : public juce::Component,
                     public PlayerModel::Listener,
                     private juce::Timer
{
public:
    static constexpr double sizeFractions[3] = { 0.25, 0.4, 0.55 };
    static constexpr int minimumWidth = 180;
    static constexpr double loadTimeoutMs = 20000.0;

    class Constrainer : public juce::ComponentBoundsConstrainer
    {
    public:
        explicit Constrainer (VideoOverlay& overlay) : owner (&overlay) {}
        void checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previous, const juce::Rectangle<int>& limits,
                          bool stretchingTop, bool stretchingLeft, bool stretchingBottom, bool stretchingRight) override;

    private:
        VideoOverlay* owner;
    };

    class Grip : public juce::ResizableCornerComponent
    {
    public:
        Grip (VideoOverlay& overlay, Constrainer& constrainer);
        void paint (juce::Graphics&) override;
        void mouseUp (const juce::MouseEvent&) override;

    private:
        VideoOverlay* owner;
    };

    class SizeChip : public FlatButtonBase
    {
    public:
        explicit SizeChip (juce::String text);
        void paint (juce::Graphics&) override;

        juce::String text;
        bool isActive = false;
    };

    class Picture : public juce::Component,
                    private juce::Timer
    {
    public:
        explicit Picture (VideoOverlay& overlay);
        void paint (juce::Graphics&) override;
        void start();
        void stop() { stopTimer(); }
        bool isTicking() const { return isTimerRunning(); }
        void timerCallback() override;

        int lastSerial = -1;

    private:
        VideoOverlay* owner;
    };

    explicit VideoOverlay (PlayerModel& model);
    ~VideoOverlay() override;

    // Called at every refresh of the panel; a new source is made only for a new path, or for a
    // retry once the model has cleared its failure.
    void setVideoFile (const juce::String& path);
    void placeInParent();
    void storeFrame();
    int heightForWidth (int width) const;
    int sizeIndex() const;
    void setSizeIndex (int index);

    void positionChanged (double seconds) override;
    void visibilityChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;

    bool isLoaded() const { return loaded; }
    bool hasFailed() const { return failed; }
    bool hasSource() const { return frames != nullptr; }
    const VideoFrames* getSource() const { return frames.get(); }
    double getAspect() const { return aspect; }
    const juce::String& getVideoPath() const { return videoPath; }
    Picture& getPicture() { return picture; }
    IconButton& getCloseButton() { return closeButton; }
    SizeChip& getSizeChip (int index) { return sizeChips[juce::jlimit (0, 2, index)]; }
    Grip& getGrip() { return grip; }

    // The 250 ms tick: the load time-out and the source's position. Public so tests can step it.
    void timerCallback() override;
    // Moves the start of the current load back in time, as if it had been waiting that long.
    void backdateLoadStart (double milliseconds) { loadStartMs -= milliseconds; }

private:
    void onLoaded();
    void onLoadFailed();
    void updateChips();
    // Drops the source without waiting on the message thread for a decoder busy opening its file.
    void retireSource();

    PlayerModel* model;
    Constrainer constrainer { *this };
    juce::ComponentDragger dragger;
    Grip grip { *this, constrainer };
    IconButton closeButton;
    SizeChip sizeChips[3] { SizeChip ("S"), SizeChip ("M"), SizeChip ("L") };
    std::unique_ptr<VideoFrames> frames;
    Picture picture { *this };
    juce::String videoPath;
    bool videoFileExists = false;
    bool loaded = false;
    bool failed = false;
    bool draggingTitle = false;
    double aspect = 16.0 / 9.0;
    double loadStartMs = 0.0;

    struct Retiree
    {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::vector<Retiree> retirees;

    JUCE_DECLARE_NON_COPYABLE (VideoOverlay)
};

} // namespace quenwick
