#include "views/sidebar/Sidebar.h"

#include <utility>

#include "library/LibraryStore.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"
#include "ui/SearchField.h"
#include "ui/UiDrawing.h"

namespace quenwick
{
namespace
{

constexpr int searchRowHeight = 42;
constexpr int listTop = 44;
constexpr int scrollBarThickness = 8;

juce::String ellipsis (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}

} // namespace

//==============================================================================
AddFilesDropzone::AddFilesDropzone() = default;
AddFilesDropzone::~AddFilesDropzone() = default;

void AddFilesDropzone::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();

    if (isHovered)
    {
        g.setColour (Palette::hover());
        g.fillRoundedRectangle (getLocalBounds().toFloat(), 8.0f);
    }

    juce::Path outline;
    outline.addRoundedRectangle (0.5f, 0.5f, (float) juce::jmax (w - 1, 0), (float) juce::jmax (h - 1, 0), 8.0f);
    juce::Path dashed;
    const float dashes[] = { 4.0f, 3.0f };
    juce::PathStrokeType (1.0f).createDashedStroke (dashed, outline, dashes, 2);
    g.setColour (isHovered ? Palette::mutedInk() : Palette::border());
    g.fillPath (dashed);

    const int y0 = (h - 42) / 2;
    const auto colour = isHovered && ! refused ? Palette::ink() : Palette::mutedInk();
    drawIcon (g, refused ? IconId::warning : IconId::addFiles, { (float) (w - 14) / 2.0f, (float) y0, 14.0f, 14.0f }, colour, 0.8f);

    // On the sidebar's ground.
    g.setColour (legibleTextColour (colour, Palette::windowBackground(), 10.0f, FontStyle::medium));
    g.setFont (getUiFont (10.0f, FontStyle::medium));
    g.drawText (refused ? "Adding files is off" : "Drop a file here", 0, y0 + 17, w, 13, juce::Justification::centred, true);
    g.setColour (legibleTextColour (Palette::mutedInk(), Palette::windowBackground(), 9.0f, FontStyle::regular));
    g.setFont (getUiFont (9.0f, FontStyle::regular));
    g.drawText (refused ? "the library can't be saved" : "or click to browse", 0, y0 + 30, w, 12, juce::Justification::centred, true);
}

//==============================================================================
Sidebar::Sidebar (PlayerModel& m, bool recordRowShown)
    : model (&m), withRecordRow (recordRowShown), list (&m)
{
    configureSearchField (searchField, "Search");
    // The list follows the key at once, in the same frame as the field, rather than after the
    // model's change message has gone round every panel.
    wireSearchField (searchField, [this] (const juce::String& text)
    {
        model->setSidebarSearchText (text);
        refresh();
    });

    clearSearchButton.strokeScale = 0.8f;
    clearSearchButton.customColour = Palette::mutedInk();
    clearSearchButton.onClick = [this] { searchField.setText ({}, true); };

    viewport.setViewedComponent (&list, false);
    viewport.setScrollBarsShown (true, false);
    viewport.setScrollBarThickness (scrollBarThickness);
    viewport.setWantsKeyboardFocus (false);

    dropzone.setTooltip ("Add audio files (Ctrl+O)");
    dropzone.onClick = [this] { model->chooseFilesToAdd(); };

    if (withRecordRow)
        recordRow = std::make_unique<RecordRow> (model);

    sortButton.strokeScale = 0.8f;
    sortButton.customColour = Palette::mutedInk();
    sortButton.setTooltip (ellipsis ("Sort the library \xe2\x80\x94 rewrites the order, which you can then drag"));
    sortButton.onClick = [this] { showSortMenu(); };

    readingLabel.isMuted = true;
    countLabel.isMuted = true;
    countLabel.justification = juce::Justification::centredRight;

    if (recordRow != nullptr)
        addAndMakeVisible (*recordRow);
    addAndMakeVisible (searchField);
    addChildComponent (clearSearchButton);
    addAndMakeVisible (viewport);
    addAndMakeVisible (dropzone);
    addAndMakeVisible (sortButton);
    addChildComponent (readingLabel);
    addAndMakeVisible (countLabel);

    refresh();
}

Sidebar::~Sidebar()
{
    viewport.setViewedComponent (nullptr, false);
}

int Sidebar::bottomBlockHeight() const
{
    return recordRow != nullptr ? 190 : 140;
}

void Sidebar::setLinkField (juce::Component* field, std::function<void()> onRefresh, std::function<void()> onTheme)
{
    if (linkField != nullptr && linkField != field)
        removeChildComponent (linkField.getComponent());

    linkField = field;
    linkFieldRefresh = std::move (onRefresh);
    linkFieldTheme = std::move (onTheme);

    if (field != nullptr)
    {
        addAndMakeVisible (field);
        field->setBounds (linkFieldSlot);
    }
}

juce::PopupMenu Sidebar::buildSortMenu()
{
    juce::PopupMenu menu;
    addSortEntries (menu, *model);
    return menu;
}

void Sidebar::showSortMenu()
{
    buildSortMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&sortButton));
}

juce::String Sidebar::placeholderText() const
{
    const bool nothingShown = model->getSidebarSearchText().isEmpty() ? model->getDocument().tracks.empty()
                                                                 : list.getNumRows() == 0;

    if (! nothingShown)
        return {};

    if (model->getSidebarSearchText().isNotEmpty())
        return ellipsis ("Nothing matches\n\xe2\x80\x9c") + model->getSidebarSearchText() + ellipsis ("\xe2\x80\x9d");

    return "Drop audio here\nor press Ctrl+O";
}

void Sidebar::refresh()
{
    if (searchField.getText() != model->getSidebarSearchText())
        searchField.setText (model->getSidebarSearchText(), false);

    clearSearchButton.setVisible (model->getSidebarSearchText().isNotEmpty());

    const auto count = (int) model->getDocument().tracks.size();
    countLabel.setText (juce::String (count) + (count == 1 ? " file" : " files"));
    readingLabel.setVisible (model->isImportBusy());

    if (linkFieldRefresh)
        linkFieldRefresh();

    if (recordRow != nullptr)
        recordRow->refresh();

    const auto noticeBefore = std::exchange (noticeText, model->getNotice().value_or (juce::String()));

    list.rebuildRows();
    list.setProblem (model->getUnsavableLibraryText());
    list.setPlaceholder (list.getProblem().isEmpty() ? placeholderText() : juce::String());
    // Nothing added could be kept: the zone says so rather than invite a drop.
    if (dropzone.refused != list.getProblem().isNotEmpty())
    {
        dropzone.refused = list.getProblem().isNotEmpty();
        dropzone.setTooltip (dropzone.refused ? "Files can't be added while the library can't be saved"
                                              : "Add audio files (Ctrl+O)");
        dropzone.repaint();
    }
    model->prepareSidebarSearch();
    searchShown = model->getSidebarSearchText();
    resized();
    // The list repaints what it shows; the sidebar's own drawing moves only with the notice.
    if (noticeText != noticeBefore)
        repaint();
}

void Sidebar::applyTheme()
{
    applySearchFieldTheme (searchField, "Search");
    for (auto* button : { &clearSearchButton, &sortButton })
    {
        button->customColour = Palette::mutedInk();
        button->repaint();
    }

    if (linkFieldTheme)
        linkFieldTheme();

    repaint();
}

void Sidebar::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    const int areaWidth = juce::jmax (w - 2, 0);
    const juce::Rectangle<int> area (1, 1, areaWidth, juce::jmax (h - 2, 0));
    const int innerWidth = juce::jmax (areaWidth - 20, 0);

    // Search row: the icon's 21 pixels, the field, the clear button at the right.
    auto searchRow = juce::Rectangle<int> (11, 11, innerWidth, 22).withTrimmedLeft (21);
    if (clearSearchButton.isVisible())
        clearSearchButton.setBounds (searchRow.removeFromRight (14));
    searchField.setBounds (searchRow);

    // Bottom block, stacked from its top; each height is cut to what is left.
    auto block = area.withTrimmedTop (juce::jmax (0, area.getHeight() - bottomBlockHeight()));
    int y = block.getY();
    int left = block.getHeight();
    const auto take = [&] (int height)
    {
        const int used = juce::jlimit (0, juce::jmax (left, 0), height);
        const juce::Rectangle<int> r (11, y, innerWidth, used);
        y += used;
        left -= used;
        return r;
    };

    take (10);
    dropzone.setBounds (take (58));
    take (10);
    if (recordRow != nullptr)
    {
        recordRow->setBounds (take (40));
        take (10);
    }
    linkFieldSlot = take (28);
    if (linkField != nullptr)
        linkField->setBounds (linkFieldSlot);
    take (10);

    auto footer = take (16);
    sortButton.setBounds (footer.removeFromLeft (16));
    footer.removeFromLeft (6);
    countLabel.setBounds (footer.removeFromRight (60));
    readingLabel.setBounds (footer);

    // The list fills what is left above the block and the notice strip.
    const int blockTop = h - 1 - bottomBlockHeight();
    const int notice = noticeText.isNotEmpty() ? noticeStripHeight : 0;
    const int listHeight = juce::jmax (0, blockTop - listTop - 1 - notice);
    viewport.setBounds (1, listTop, areaWidth, listHeight);

    const int content = list.getContentHeight();
    const int listWidth = content > listHeight ? juce::jmax (0, areaWidth - scrollBarThickness) : areaWidth;
    list.setBounds (list.getX(), list.getY(), listWidth, juce::jmax (content, listHeight));
}

void Sidebar::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    const int areaWidth = juce::jmax (w - 2, 0);

    drawPanelBackground (g, getLocalBounds().toFloat(), Palette::windowBackground(), 0.0f);

    const auto iconColumn = (float) juce::jmin (11, juce::jmax (areaWidth - 28, 0));
    drawIcon (g, IconId::search, { 15.0f + (iconColumn - 11.0f) / 2.0f, 16.5f, 11.0f, 11.0f }, Palette::mutedInk(), 0.8f);

    g.setColour (Palette::border());
    g.fillRect (1, searchRowHeight + 1, areaWidth, 1);

    if (noticeText.isNotEmpty())
    {
        const int y0 = h - bottomBlockHeight() - noticeStripHeight;
        g.setColour (Palette::border());
        g.fillRect (1, y0, areaWidth, 1);

        const auto column = (float) juce::jmin (12, juce::jmax (areaWidth - 20, 0));
        drawIcon (g, IconId::warning, { 11.0f + (column - 10.0f) / 2.0f, (float) y0 + 11.5f, 10.0f, 10.0f }, Palette::mutedInk(), 0.8f);

        const auto noticeFont = getUiFont (10.0f, FontStyle::regular);
        const auto noticeWidth = juce::jmax (0, areaWidth - 38);
        g.setColour (legibleTextColour (Palette::mutedInk(), Palette::windowBackground(), 10.0f, FontStyle::regular));
        g.setFont (noticeFont);
        g.drawFittedText (textThatCanShow (noticeText, noticeFont, (float) noticeWidth, 2), 29, y0 + 1, noticeWidth, 31,
                          juce::Justification::centredLeft, 2);
    }

    g.setColour (Palette::border());
    g.fillRect (1, h - bottomBlockHeight() - 1, areaWidth, 1);
}

} // namespace quenwick
