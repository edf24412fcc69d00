/*
 * Declares a sheet that owns its rows, each with its own copy of an import item, so typing stays
 * in the rows until commit or keepTypedText passes the edited copies to the model.
 */
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "library/LibraryRecords.h"
#include "views/sheets/SheetBase.h"

namespace quenwick
{

class PlayerModel;

// Names the files of a pending import, one row per file, before anything is copied.
class ImportSheet : public SheetBase
{
public:
    explicit ImportSheet (PlayerModel& model);
    ~ImportSheet() override;

    class Row : public juce::Component
    {
    public:
        Row (const ImportItem& item, ImportSheet& sheet);
        ~Row() override;

        ImportItem editedItem() const;
        // The order counts: a field's index here is part of the key that typingPlace stores and
        // resumeTyping compares.
        std::array<LabelledField*, 3> fields() { return { &titleField, &soloistField, &instrumentField }; }
        std::array<const LabelledField*, 3> fields() const { return { &titleField, &soloistField, &instrumentField }; }
        void paint (juce::Graphics&) override;
        void resized() override;

        // Must stay declared before shownName, whose initialiser reads it.
        ImportItem item;
        // The name line, worked out once: painting must not ask the file system.
        juce::String shownName;
        LabelledField titleField { "Title" };
        LabelledField soloistField { "Soloist" };
        LabelledField instrumentField { "Instrument" };
    };

    void commit();
    void cancel();

    void layoutContent (juce::Rectangle<int> area) override;
    int contentHeight() const override;
    void focusFirstField() override;
    void keepTypedText() override;
    std::vector<ImportItem> editedItems() const;
    std::optional<TypingPlace> typingPlace() const override;
    bool resumeTyping (const TypingPlace&) override;
    bool isImportSheet() const override { return true; }
    void paint (juce::Graphics&) override;

    // Held by reference, so the model has to outlive the sheet.
    PlayerModel& model;
    juce::Viewport viewport;
    juce::Component content;
    std::vector<std::unique_ptr<Row>> rows;

    // Shared by contentHeight and layoutContent. The fields start at 28 and are 36 high, which
    // leaves 10 pixels below them, the last one for the dividing line.
    static constexpr int rowHeight = 74;
};

} // namespace quenwick
