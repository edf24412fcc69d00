#pragma once

#include <memory>
#include <vector>

#include "views/sheets/SheetBase.h"
#include "views/sheets/SwatchButton.h"

namespace quenwick
{

class PlayerModel;

// "Edit info" of a track: song, soloist, instrument, year and colour label. Nothing reaches the
// model before Save.
class InfoSheet : public SheetBase
{
public:
    explicit InfoSheet (PlayerModel& model);
    ~InfoSheet() override;

    void selectColour (int label);
    void save();
    void cancel();

    void layoutContent (juce::Rectangle<int> area) override;
    int contentHeight() const override { return 225; }
    void focusFirstField() override;
    void keepTypedText() override;
    void paint (juce::Graphics&) override;

    PlayerModel& model;
    LabelledField songField { "Song" };
    LabelledField soloistField { "Soloist" };
    LabelledField instrumentField { "Instrument" };
    LabelledField yearField { "Year (optional)" };
    std::vector<std::unique_ptr<SwatchButton>> swatches;
    juce::Rectangle<int> colourCaptionArea;
    int selectedColour = 0;
};

} // namespace quenwick
