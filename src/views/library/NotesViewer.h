#pragma once

#include <vector>

#include "model/PlayerModel.h"
#include "views/library/NotesViewerButton.h"

namespace quenwick
{

// The full-window board of every note of the library. Animates every 16 ms while the board
// moves or a note plays.
class NotesViewer : public juce::Component,
                    private juce::Timer
{
public:
    explicit NotesViewer (PlayerModel& model);
    ~NotesViewer() override;

    // The board: note cards in board coordinates, shown with a zoom and an offset.
    class Canvas : public juce::Component
    {
    public:
        struct Card
        {
            juce::Uuid trackId;
            Lick lick;
            juce::String trackTitle;
            juce::Rectangle<float> bounds;
        };

        void paint (juce::Graphics&) override;

        // zoom = clamp (zoom x factor, 0.5, 4) with the point kept in place.
        void zoomAbout (juce::Point<float> point, float factor);
        juce::Point<float> toScreen (juce::Point<float> boardPoint) const;

        std::vector<Card> cards;
        float zoom = 1.0f;
        juce::Point<float> offset;
    };

    void refresh();
    void applyTheme();
    // Fits every card into the canvas; with animate the view eases there.
    void frameAllNotes (bool animate);

    Canvas& getCanvas() { return canvas; }
    NotesViewerButton& getBackButton() { return backButton; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void visibilityChanged() override;

    // Ticks until the board has settled and no note plays.
    void startAnimating() { startTimer (16); }
    using juce::Timer::isTimerRunning;

    // Where the viewer puts its button; empty means the default corner.
    juce::Rectangle<int> toggleButtonSlot;

private:
    void timerCallback() override;
    void rebuildCards();

    PlayerModel& model;
    Canvas canvas;
    NotesViewerButton backButton;
    std::optional<std::pair<float, juce::Point<float>>> target; // zoom and offset eased to
};

} // namespace quenwick
