/*
 * Declares the sheet that edits a track's details and writes them back to the model it refers to,
 * which must outlive it.
 */
#pragma once

#include "views/library/SheetBase.h"

namespace quenwick
{

class PlayerModel;

// "Edit info" of a track: title, soloist, instrument and year.
class InfoSheet : public SheetBase
{
public:
    explicit InfoSheet (PlayerModel& model);
    ~InfoSheet() override;

    void commit();
    void cancel();

    void layoutContent (juce::Rectangle<int> area) override;
    // layoutContent needs 174 of these for full rows: four of 36 and three gaps of 10.
    int contentHeight() const override { return 225; }
    void focusFirstField() override;
    void keepTypedText() override;

    PlayerModel& model;
    LabelledField titleField { "Title" };
    LabelledField soloistField { "Soloist" };
    LabelledField instrumentField { "Instrument" };
    LabelledField yearField { "Year" };
};

} // namespace quenwick
