#pragma once

#include <array>
#include <optional>

#include <juce_gui_basics/juce_gui_basics.h>

#include "library/EqBands.h"
#include "model/PlayerModel.h"

namespace quenwick
{

// "250 Hz", "1.5 kHz", "12 kHz"; compact: "250", "1.5k", "12k".
juce::String formatFrequency (double hz, bool compact);

inline constexpr std::array<double, 10> eqGridFrequencies { 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000 };
inline constexpr std::array<int, 7> eqGridGains { 15, 10, 5, 0, -5, -10, -15 };

// The current track's five-band EQ as a response curve from 20 Hz to 20 kHz and +18 to -18 dB,
// with a round handle per band: drag a handle for frequency and gain, wheel over a peak for
// its width, right-click to flatten a band or reset them all. Every change goes to the model.
class EQGraph : public juce::Component
{
public:
    explicit EQGraph (PlayerModel& model);
    ~EQGraph() override;

    // The plot: below the 15-pixel row of frequency labels, left of the 26-pixel gain labels.
    juce::Rectangle<float> plotArea() const;
    float frequencyToX (double hz) const;
    double xToFrequency (float x) const;
    float gainToY (double db) const;
    double yToGain (float y) const;
    juce::Point<float> bandHandlePosition (const EqBand& band) const;
    // The band whose handle is nearest, within 24 pixels; the later band on a tie.
    std::optional<EqBand> hitTestBand (juce::Point<float> point) const;

    juce::PopupMenu buildBandMenu();

    void paint (juce::Graphics&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

    bool isDragging() const { return dragging; }

private:
    void setFocusedBand (std::optional<int> id);
    void paintGrid (juce::Graphics&, juce::Rectangle<float> plot) const;
    void paintBandwidth (juce::Graphics&, juce::Rectangle<float> plot, const std::vector<EqBand>& bands) const;
    void paintResponse (juce::Graphics&, juce::Rectangle<float> plot, const std::vector<EqBand>& bands) const;
    void paintHandles (juce::Graphics&, const std::vector<EqBand>& bands) const;

    PlayerModel* model;
    int dragBandId = 0;
    bool dragging = false;
    juce::Point<float> grabOffset;

    JUCE_DECLARE_NON_COPYABLE (EQGraph)
};

} // namespace quenwick
