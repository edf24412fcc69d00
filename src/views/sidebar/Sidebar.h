#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "model/PlayerModel.h"
#include "ui/FlatWidgets.h"
#include "ui/Icons.h"
#include "ui/TextField.h"
#include "views/sidebar/RecordRow.h"
#include "views/sidebar/SidebarList.h"

namespace quenwick
{

// The dashed "Drop a file here / or click to browse" box; a click opens the file chooser.
class AddFilesDropzone : public FlatButtonBase
{
public:
    AddFilesDropzone();
    ~AddFilesDropzone() override;
    void paint (juce::Graphics&) override;

    // Adding files is refused (the library cannot be saved): it says so instead of inviting.
    bool refused = false;
};

// The library column: search, the track list, the model's notice, the add-files zone, the
// record row, the link field's place and the footer with sorting and the library's size.
class Sidebar : public juce::Component
{
public:
    Sidebar (PlayerModel& model, bool withRecordRow);
    ~Sidebar() override;

    void refresh();
    // Whether the last refresh showed the rows of that search text.
    bool hasShownSearch (const juce::String& text) const { return searchShown == text; }
    void applyTheme();
    int bottomBlockHeight() const;
    void showSortMenu();
    juce::PopupMenu buildSortMenu();

    // Puts a component (the link field) into the 28-pixel slot of the bottom block; it is not
    // owned and is taken out again with nullptr. The hooks run with the sidebar's refresh and
    // theme.
    void setLinkField (juce::Component* field, std::function<void()> onRefresh = {}, std::function<void()> onTheme = {});
    juce::Rectangle<int> getLinkFieldSlot() const { return linkFieldSlot; }

    void paint (juce::Graphics&) override;
    void resized() override;

    std::vector<SidebarRowModel> getRows() const { return list.getRowModels(); }
    bool isReadingShown() const { return readingLabel.isVisible(); }
    const juce::String& getNoticeText() const { return noticeText; }

    juce::TextEditor& getSearchField() { return searchField; }
    IconButton& getClearSearchButton() { return clearSearchButton; }
    juce::Viewport& getViewport() { return viewport; }
    SidebarList& getList() { return list; }
    AddFilesDropzone& getDropzone() { return dropzone; }
    RecordRow* getRecordRow() { return recordRow.get(); }
    IconButton& getSortButton() { return sortButton; }
    const InkLabel& getCountLabel() const { return countLabel; }

    static constexpr int noticeStripHeight = 33;

private:
    juce::String placeholderText() const;

    PlayerModel* model;
    const bool withRecordRow;
    TextField searchField;
    IconButton clearSearchButton { IconId::clear, 10.0f };
    SidebarViewport viewport;
    SidebarList list;
    AddFilesDropzone dropzone;
    std::unique_ptr<RecordRow> recordRow;
    juce::Component::SafePointer<juce::Component> linkField;
    std::function<void()> linkFieldRefresh;
    std::function<void()> linkFieldTheme;
    juce::Rectangle<int> linkFieldSlot;
    IconButton sortButton { IconId::sort, 10.0f };
    InkLabel readingLabel { juce::String (juce::CharPointer_UTF8 ("Reading\xe2\x80\xa6")), 10.0f, 0 };
    InkLabel countLabel { {}, 10.0f, 0 };
    juce::String noticeText;
    juce::String searchShown;
};

} // namespace quenwick
