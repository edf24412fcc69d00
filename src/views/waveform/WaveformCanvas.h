#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "model/PlayerModel.h"
#include "views/waveform/WaveformEnvelope.h"
#include "views/waveform/WaveformGeometry.h"

namespace quenwick
{

// The large waveform of the player column with the loop, the notes, the markers, the play-start
// mark and the playhead over it; the live recording while one runs. It keeps no track data:
// what it draws comes from the model. Drags set only the model's previews; the release commits
// them. Opaque: everything but the playhead and the play-start mark is kept as one picture, made
// again only when something it shows changes, so that a playhead that moved by a pixel repaints
// just the columns it leaves and enters, and one that moved less repaints nothing.
class WaveformCanvas : public juce::Component,
                       public PlayerModel::Listener,
                       public juce::SettableTooltipClient
{
public:
    using DragMode = WaveformDrag::Mode;

    enum CursorKind
    {
        normalCursor = 0,
        resizeCursor = 1,
        pointingCursor = 2,
        draggingCursor = 3
    };

    explicit WaveformCanvas (PlayerModel& model);
    ~WaveformCanvas() override;

    // After a change of the model: repaints the whole canvas only when its picture would differ,
    // else just the playhead and play-start columns that moved.
    void refresh();

    // The view at this moment: start, span, duration and the width.
    TimelineMapping mapping() const;
    double visibleSpanSeconds() const;
    float timeToX (double seconds) const;
    double xToTime (float x) const;

    juce::Rectangle<float> markerFlagRect (const Marker& marker) const;
    static juce::Rectangle<float> markerRemoveBox (juce::Rectangle<float> flag);
    std::optional<Marker> markerAt (juce::Point<float> point) const;
    std::optional<Lick> noteChipAt (juce::Point<float> point) const;
    juce::Rectangle<float> loopBadgeRect() const;
    bool hitLoopBadge (juce::Point<float> point) const;
    std::vector<Lick> currentNotes() const;

    // The right-button menu as it would open now; showContextMenu opens it at the mouse.
    juce::PopupMenu buildContextMenu();
    void showContextMenu();
    void toggleIgnoreSilenceAtStart();
    void toggleIgnoreSilenceAtEnd();

    void paint (juce::Graphics&) override;
    void lookAndFeelChanged() override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void mouseMagnify (const juce::MouseEvent&, float scaleFactor) override;

    void positionChanged (double seconds) override;
    void timelineChanged() override;

    DragMode getDragMode() const { return dragMode; }
    CursorKind getCursorKind() const { return cursorKind; }
    const std::optional<juce::Uuid>& getHoveredNoteId() const { return hoveredNoteId; }
    const std::optional<juce::Uuid>& getHoveredMarkerId() const { return hoveredMarkerId; }
    // How many times the envelope was built; a repaint with an unchanged view builds none.
    int getEnvelopeBuilds() const { return envelopeBuilds; }
    // How many times the picture under the playhead was made.
    int getLayerBuilds() const { return layerBuilds; }

private:
    struct Edges
    {
        std::optional<double> a, b;
        bool isRange() const { return a.has_value() && b.has_value() && *a < *b; }
    };

    // The selection being dragged when there is one, else the loop.
    Edges edges() const;
    void setCursorKind (CursorKind kind);
    CursorKind cursorForPoint (juce::Point<float> point, float grab) const;

    void drawRecordingWaveform (juce::Graphics&);
    void drawNoteRanges (juce::Graphics&, const TimelineMapping&, const std::vector<Lick>&, const Edges&);
    void drawNoteName (juce::Graphics&, const Lick&, float xa, float xb, std::optional<juce::Range<float>> badge,
                       const std::function<juce::Colour (float)>& behindAt);
    void drawWaveform (juce::Graphics&, const TimelineMapping&, const Edges&);
    void drawLoopEdges (juce::Graphics&, const TimelineMapping&, const Edges&);
    void drawLoopHandle (juce::Graphics&, float x, float dx);
    void drawMarkers (juce::Graphics&, const TimelineMapping&, const std::vector<Marker>&);
    void drawPlayStartMarker (juce::Graphics&, float x);

    // Everything that holds still while the playhead moves, and what it was made for.
    struct LayerKey
    {
        std::optional<juce::Uuid> trackId;
        double viewStart = 0.0, span = 0.0, duration = 0.0;
        int width = 0, height = 0;
        float scale = 1.0f;
        bool dark = false, loopEnabled = false, playing = false;
        std::optional<double> a, b;
        const void* pyramid = nullptr;
        int pyramidSamples = 0, peaksCount = 0;
        std::optional<juce::Uuid> hoveredNote, hoveredMarker, draggedMarker;
        double draggedMarkerTime = 0.0;
        juce::uint64 notesAndMarkers = 0;
        int version = 0;
        bool operator== (const LayerKey&) const;
    };
    LayerKey layerKeyFor (const TimelineMapping&, float scale) const;
    // True when the picture had to be made again.
    bool updateLayer (const TimelineMapping&, float scale);
    void paintLayer (juce::Graphics&, const TimelineMapping&);

    // Where the playhead is drawn now, on whole pixels so that it moves only a pixel at a time;
    // the play-start mark, on half pixels. Nothing when they are not drawn.
    std::optional<int> playheadX (const TimelineMapping&) const;
    std::optional<float> playStartX (const TimelineMapping&) const;
    // What their drawing covers; with a pixel to spare where the display's scale is fractional.
    juce::Rectangle<int> playheadColumns (int x) const;
    juce::Rectangle<int> playStartColumns (float x) const;
    int sparePixels() const;
    void drawPlayhead (juce::Graphics&, int x);
    // Repaints what moved since the screen was last told.
    void followPlayhead (const TimelineMapping&);
    void repaintAll();
    const WaveformEnvelope* envelopeFor (const TimelineMapping&, float centreY, float scale);
    void drawEnvelope (juce::Graphics&, int which, juce::Colour colour); // 0 plain, 1 in the loop

    std::vector<float> recordingMins, recordingMaxs;

    bool envelopeKeyValid = false;
    std::optional<juce::Uuid> keyTrackId;
    double keyViewStart = 0.0, keySpan = 0.0;
    int keyWidth = 0, keyHeight = 0;
    int keyPyramidSamples = 0, keyPeaksCount = 0;
    std::optional<WaveformEnvelope> envelope;
    EnvelopeMask envelopeMask;
    struct Tinted
    {
        juce::Image image;
        juce::Colour colour;
    };
    Tinted tinted[2];
    int envelopeBuilds = 0;

    juce::Image layer;
    std::optional<LayerKey> layerKey;
    int layerVersion = 0, layerBuilds = 0;
    bool wholeRepaintPending = false;
    bool recordingShown = false;
    // Where the screen shows them, or will once the repaints asked for are done.
    std::optional<int> shownPlayhead;
    std::optional<float> shownPlayStart;

    DragMode dragMode = WaveformDrag::none;
    double anchorTime = 0.0;
    double selectionStart = 0.0;
    double grabOffset = 0.0;
    double loopLength = 0.0;
    juce::Uuid draggedMarkerId = juce::Uuid::null();
    std::optional<juce::Uuid> hoveredNoteId;
    std::optional<juce::Uuid> hoveredMarkerId;
    bool middleDragActive = false;
    float lastMiddleX = 0.0f;
    CursorKind cursorKind = normalCursor;

    PlayerModel* model;

    JUCE_DECLARE_NON_COPYABLE (WaveformCanvas)
};

} // namespace quenwick
