/*
 * Declares a library column that keeps its own copies of the model's rows, current track and
 * notice, so that it can tell a change from a repeat and paint without asking the model.
 */
#pragma once

#include <vector>

#include "model/PlayerModel.h"
#include "ui/FlatWidgets.h"

namespace quenwick
{

// The library column: the track list, the import's "Reading…" line and the model's notice.
class Sidebar : public juce::Component
{
public:
    Sidebar (PlayerModel& model, bool withRecordRow);
    ~Sidebar() override;

    void refresh();
    void applyTheme();

    void paint (juce::Graphics&) override;
    void resized() override;

    const std::vector<SidebarRowModel>& getRows() const { return rows; }
    bool isReadingShown() const { return readingLabel.isVisible(); }
    const juce::String& getNoticeText() const { return noticeText; }

private:
    PlayerModel& model;
    const bool withRecordRow;
    InkLabel heading { "Library", 10.0f, 2 };
    InkLabel countLabel { {}, 10.0f, 0 };
    // The ellipsis is given as UTF-8 bytes, which juce::String takes correctly only through
    // CharPointer_UTF8.
    InkLabel readingLabel { juce::String (juce::CharPointer_UTF8 ("Reading\xe2\x80\xa6")), 10.0f, 0 };
    std::vector<SidebarRowModel> rows;
    std::optional<juce::Uuid> currentTrackId;
    juce::String noticeText;
};

} // namespace quenwick
