#pragma once

#include "model/PlayerModel.h"
#include "ui/FlatWidgets.h"

namespace quenwick
{

// The player column: the header with the track's title, the theme switch and the cheat-sheet
// toggle, and the area of the waveform below it.
class WaveformPanel : public juce::Component
{
public:
    explicit WaveformPanel (PlayerModel& model);
    ~WaveformPanel() override;

    // Brings everything up to date with the model, the cheat sheet's call-out included.
    void refresh();

    void paint (juce::Graphics&) override;
    void resized() override;

    SmallButton& getHelpButton() { return helpButton; }
    SmallButton& getThemeButton() { return themeButton; }
    const InkLabel& getTitle() const { return title; }
    const InkLabel& getSubtitle() const { return subtitle; }
    juce::CallOutBox* getCheatSheet() const { return cheatSheet.getComponent(); }

private:
    PlayerModel& model;
    InkLabel title { "QuenWick", 13.0f, 2 };
    InkLabel subtitle { {}, 10.0f, 0 };
    SmallButton themeButton { {} };
    SmallButton helpButton { "?" };
    juce::Component::SafePointer<juce::CallOutBox> cheatSheet;
    juce::Rectangle<int> waveformArea;
};

} // namespace quenwick
