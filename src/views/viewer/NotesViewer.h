#pragma once

#include <array>
#include <memory>
#include <optional>

#include "model/PlayerModel.h"
#include "ui/FlatWidgets.h"
#include "ui/TextField.h"
#include "views/controls/ControlBar.h"
#include "views/notes/NotesViewerButton.h"
#include "views/viewer/NotesBoardArrangement.h"

namespace quenwick
{

enum class ViewerKey
{
    close,
    undo,
    togglePlayback,
    frameAll,
    zoomIn,
    zoomOut,
    nothing
};

// Keys while the notes viewer is open; every key belongs to it.
ViewerKey viewerKeyFor (const juce::KeyPress& key);

// The full-window board of every note of the library: arranged in blocks, played by a click,
// scrubbed, zoomed and panned. Animates every 16 ms until the board has settled.
class NotesViewer : public juce::Component,
                    private juce::Timer
{
public:
    explicit NotesViewer (PlayerModel& model);
    ~NotesViewer() override;

    // The board surface: paints blocks and cards (cards from cached pictures while small) and
    // turns the mouse into model calls.
    class Canvas : public juce::Component,
                   public juce::SettableTooltipClient
    {
    public:
        explicit Canvas (NotesViewer& owner);

        void mouseMove (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void mouseDoubleClick (const juce::MouseEvent&) override;
        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
        void mouseMagnify (const juce::MouseEvent&, float scaleFactor) override;
        void paint (juce::Graphics&) override;

        // Zoom clamped to 0.5 .. 4 with the board point under p kept in place; no animation.
        void zoomAbout (juce::Point<float> p, float factor);

        // The card under a canvas point (the top one; dimmed cards do not count), or none.
        const NoteCard* cardAt (juce::Point<float> p) const;
        juce::Rectangle<float> cardRect (const NoteCard& card) const;
        bool inBar (const NoteCard& card, juce::Point<float> p) const;
        bool inPlayButton (const NoteCard& card, juce::Point<float> p) const;

        void drawCard (juce::Graphics& g, const NoteCard& card, juce::Rectangle<float> r, float opacity) const;
        void renderCardImage (NoteCard& card, juce::Rectangle<float> r, float scale) const;
        bool isActiveCard (const NoteCard& card) const;

        // The card's menu, its actions holding copies of what they need.
        juce::PopupMenu buildCardMenu (const NoteCard& card);

        juce::String hoveredKey;
        // The hovered card's parts, so that painting compares them without building its key.
        juce::Uuid hoveredLickId;
        juce::String hoveredGroupKey;
        bool isHovered (const NoteCard& card) const
        {
            return hoveredKey.isNotEmpty() && card.lick.id == hoveredLickId && card.groupKey == hoveredGroupKey;
        }

    private:
        // Starting the note (which may load its track) only when startNote is set, so that a
        // drag along the bar never selects the track again.
        void seekWithinCard (const NoteCard& card, float x, bool startNote);
        void updateHover (juce::Point<float> p);
        void showCardMenu (const NoteCard& card);

        NotesViewer& viewer;
        bool panning = false;
        juce::Uuid scrubTrackId, scrubLickId;
        bool scrubbing = false;
        juce::Point<float> lastMouse;
    };

    void refresh();
    void applyTheme();
    void setBackButtonBounds (juce::Rectangle<int> bounds);
    // Every key while open; true when it was taken (always).
    bool handleKey (const juce::KeyPress& key);
    void updateArrangeButtons();

    void arrangeNotes();
    void applySearch();
    void frameAllNotes (bool animate);

    ControlBar& getControlBar() { return controlBar; }

    Canvas& getCanvas() { return canvas; }
    NotesViewerButton& getBackButton() { return backButton; }
    SmallButton& getArrangeButton (ArrangeMode mode);
    SmallButton& getResetViewButton() { return resetViewButton; }
    juce::TextEditor& getSearchField() { return searchField; }
    IconButton& getClearButton() { return clearButton; }
    const NotesBoard& getBoard() const { return board; }
    NotesBoard& getBoard() { return board; }
    juce::String countsText() const;

    void paint (juce::Graphics&) override;
    void resized() override;
    void visibilityChanged() override;

    void startAnimating() { startTimer (16); }
    using juce::Timer::isTimerRunning;

private:
    friend class Canvas;

    // Card pictures are made again once the view has been still this long.
    static constexpr double pictureQuietMs = 140.0;
    static double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }

    void timerCallback() override;
    juce::uint64 fingerprint() const;
    int headerHeight() const { return juce::jmin (juce::jmax (getHeight(), 0), 50); }

    PlayerModel& model;
    Canvas canvas { *this };
    NotesViewerButton backButton;
    juce::Rectangle<int> backButtonBounds;
    std::array<std::unique_ptr<SmallButton>, 6> arrangeButtons;
    TextField searchField;
    IconButton clearButton;
    SmallButton resetViewButton { "Reset view" };
    ControlBar controlBar { model, true };

    NotesBoard board;
    juce::uint64 layoutFingerprint = 0;
};

} // namespace quenwick
