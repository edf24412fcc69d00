#pragma once

#include <optional>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "model/PlayerModel.h"
#include "ui/FlatWidgets.h"
#include "views/eq/EQGraph.h"

namespace quenwick
{

// The equaliser strip of the player column: the graph of the current track's bands, and a
// narrow column with the title, the reset button and a line on the band under the pointer.
class EQPanel : public juce::Component
{
public:
    explicit EQPanel (PlayerModel& model);
    ~EQPanel() override;

    void refresh();
    void paint (juce::Graphics&) override;
    void resized() override;

    // The column's lines: the focused band's frequency and gain, then its width or kind; or,
    // with no band focused, "No track", "Drag a handle" or "Per track · kept until reset".
    juce::String statusText() const;
    juce::String focusedBandText() const;
    juce::String focusedBandDetail() const;

    EQGraph& getGraph() { return graph; }
    TransportCircle& getResetButton() { return resetButton; }

private:
    std::optional<EqBand> focusedBand() const;

    // What the graph and the column last showed; a refresh that finds the same repaints nothing.
    struct Shown
    {
        std::vector<EqBand> bands;
        std::optional<int32_t> hovered;
        std::optional<juce::Uuid> track;
        bool dark = false;
    };
    std::optional<Shown> shown;

    PlayerModel& model;
    EQGraph graph;
    TransportCircle resetButton;

    JUCE_DECLARE_NON_COPYABLE (EQPanel)
};

} // namespace quenwick
