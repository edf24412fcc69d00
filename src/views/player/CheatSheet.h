#pragma once

#include <utility>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

namespace quenwick
{

class PlayerModel;

// The keys and gestures of the program in two columns.
class CheatSheetView : public juce::Component
{
public:
    CheatSheetView();
    ~CheatSheetView() override;

    int getPreferredWidth() const;
    int getKeyColumnWidth() const;
    int getPreferredHeight() const;
    void paint (juce::Graphics&) override;

    // The rows in as few blocks side by side as a sheet of at most that height holds; sized to them.
    void fitHeight (int maximumHeight);
    int getNumBlocks() const { return blocks; }

    // Key text and description; "⌘" shown as "Ctrl+" and "⌥" as "Alt+".
    const std::vector<std::pair<juce::String, juce::String>>& getRows() const { return rows; }

    static juce::String headerText();
    static juce::String footerText();

private:
    int rowsPerBlock() const;
    int blockWidth() const;

    std::vector<std::pair<juce::String, juce::String>> rows;
    int keyColumnWidth = 0, descriptionColumnWidth = 0;
    int blocks = 1;
};

// Flips the model's cheat-sheet flag and tells the model's listeners.
void toggleCheatSheet (PlayerModel& model);

// Opens the sheet in a call-out pointing at the target, inside what panels and docks leave free
// of its display. Closing the call-out in any way clears the model's cheat-sheet flag.
juce::Component::SafePointer<juce::CallOutBox> showCheatSheet (PlayerModel& model, juce::Component& target);

// Dismisses the call-out when it still exists, then lets go of it.
void dismissCheatSheet (juce::Component::SafePointer<juce::CallOutBox>& box);

// Deletes the call-out at once, for when no further message will be dispatched to it.
void deleteCheatSheet (juce::Component::SafePointer<juce::CallOutBox>& box);

} // namespace quenwick
