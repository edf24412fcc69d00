#pragma once

#include <memory>

#include "model/PromptKind.h"
#include "views/library/SheetBase.h"

namespace quenwick
{

// Dims the whole window and shows one sheet, for the most urgent pending prompt of the model.
// It swallows clicks meant for the panels beneath.
class PromptOverlay : public juce::Component
{
public:
    explicit PromptOverlay (PlayerModel& model);
    ~PromptOverlay() override;

    void refresh();
    PromptKind activePromptKind() const;
    std::unique_ptr<SheetBase> makeSheet (PromptKind kind);

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override {}

    SheetBase* getSheet() const { return sheet.get(); }

    PlayerModel& model;
    std::unique_ptr<SheetBase> sheet;
    PromptKind kind = PromptKind::none;
    juce::String importKey;
};

} // namespace quenwick
