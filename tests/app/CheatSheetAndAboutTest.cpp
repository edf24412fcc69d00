/*
 * Pins down the contents and layout of the cheat sheet and the About window, down to exact texts
 * and pixel sizes. The acknowledgements are checked from two sides: against a fixed list with
 * their licence texts, and, when QUENWICK_APP_BINARY is defined, against the libraries that binary
 * names in its ELF dynamic section. For the second check a small parser reads the names from the
 * file on disk, and prefix tables map each one to the acknowledgement that covers it.
 */
#include <elf.h>

#include <gtest/gtest.h>

#include "app/AboutWindow.h"
#include "views/player/CheatSheet.h"
#include "ui/Fonts.h"

namespace quenwick
{
namespace
{

TEST (CheatSheet, ListsTheKeysWithCtrlAndAltSpelledOut)
{
    CheatSheetView view;
    const auto& rows = view.getRows();
    // An ASSERT, because the checks below index rows up to 40 and must not run on a shorter list.
    ASSERT_EQ (rows.size(), 41u);
    EXPECT_EQ (view.getHeight(), 734);
    EXPECT_EQ (view.getPreferredHeight(), 734);

    for (const auto& [keys, description] : rows)
    {
        // These code points are the Mac symbols for Command and Option, which must not turn up in
        // any key text.
        EXPECT_FALSE (keys.containsChar (0x2318)) << keys;
        EXPECT_FALSE (keys.containsChar (0x2325)) << keys;
        EXPECT_TRUE (description.isNotEmpty());
    }

    // The arrows and dashes are written as UTF-8 bytes, so they have to be decoded explicitly;
    // juce::String's plain char constructor is meant for ASCII.
    const auto u = [] (const char* s) { return juce::String::fromUTF8 (s); };
    EXPECT_EQ (rows[0].first, "Space");
    EXPECT_EQ (rows[2].first, u ("\xe2\x87\xa7\xe2\x86\x90 / \xe2\x87\xa7\xe2\x86\x92"));
    EXPECT_EQ (rows[6].first, "Ctrl+R");
    EXPECT_EQ (rows[9].first, u ("Ctrl+\xe2\x86\x91 / Ctrl+\xe2\x86\x93"));
    EXPECT_EQ (rows[19].first, u ("Ctrl++ / Ctrl+\xe2\x88\x92"));
    EXPECT_EQ (rows[21].first, u ("Alt+\xe2\x86\x90 / Alt+\xe2\x86\x92"));
    EXPECT_EQ (rows[33].first, "Alt+-drag inside loop");
    EXPECT_EQ (rows[39], std::make_pair (juce::String ("F11"), juce::String ("full screen")));
    EXPECT_EQ (rows[40], std::make_pair (juce::String ("?"), juce::String ("this cheat sheet")));
    EXPECT_EQ (CheatSheetView::headerText(), "Keys");
    EXPECT_EQ (CheatSheetView::footerText().upToFirstOccurrenceOf ("\n", false, false),
               u ("Shortcuts are inert while typing \xe2\x80\x94 except space,"));

    // Every key text fits its column ("right-click selection" was cut short at 92 pixels), and
    // the sheet is as wide as that column, the widest description and the margins.
    const auto keyFont = getUiFont (10.0f, FontStyle::bold);
    EXPECT_GE (view.getKeyColumnWidth(), 92);
    for (const auto& row : rows)
        EXPECT_LE (keyFont.getStringWidthFloat (row.first), (float) view.getKeyColumnWidth()) << row.first;

    // Descriptions are measured in the regular font, keys in the bold one. The widest is rounded
    // up before the integer sum, so a width of 200.3 counts as 201 and the text is not clipped.
    float widest = 0.0f;
    for (const auto& row : rows)
        widest = juce::jmax (widest, getUiFont (10.0f).getStringWidthFloat (row.second));
    EXPECT_EQ (view.getWidth(), (int) std::ceil (widest) + view.getKeyColumnWidth() + 42);
}

TEST (About, AcknowledgesWhatThisBuildLinksWithTheirLicenceTexts)
{
    const auto acknowledgements = buildAcknowledgements();
    // The loop below pairs entries with the expected table by index, so the size must match first,
    // and the order of the acknowledgements is part of what is tested.
    ASSERT_EQ (acknowledgements.size(), 10u);

    struct Expect
    {
        const char* name;
        const char* inText;
    };
    // JUCE's entry spans the heading and the version line, so another GPL version would not match.
    // Case is ignored in the comparison, but the line break and indentation must agree exactly.
    const Expect expected[] = {
        { "Rubber Band", "GNU GENERAL PUBLIC LICENSE" },
        { "JUCE", "GNU GENERAL PUBLIC LICENSE\n                       Version 3" },
        { "TagLib", "MOZILLA PUBLIC LICENSE" },
        { "nlohmann/json", "Niels Lohmann" },
        { "FFmpeg", "GNU LESSER GENERAL PUBLIC LICENSE" },
        { "PulseAudio", "GNU LESSER GENERAL PUBLIC LICENSE" },
        { "ALSA", "GNU LESSER GENERAL PUBLIC LICENSE" },
        { "FreeType", "FreeType" },
        { "JetBrains Mono", "Apache License" },
        { "FLAC, Ogg Vorbis, zlib, libpng, libjpeg, curl", "Xiph" },
    };

    for (size_t i = 0; i < acknowledgements.size(); ++i)
    {
        SCOPED_TRACE (acknowledgements[i].name);
        EXPECT_EQ (acknowledgements[i].name, expected[i].name);
        const auto text = embeddedLicenceText (acknowledgements[i].licenceResource);
        // A minimum length catches a short notice that mentions the right name without carrying
        // the licence itself.
        EXPECT_GT (text.length(), 1000);
        EXPECT_TRUE (text.containsIgnoreCase (expected[i].inText));
    }

    // Debian's JUCE is GPL-3, and its copyright file says so.
    EXPECT_TRUE (embeddedLicenceText ("licence-juce.txt").contains ("GPL-3"));
    EXPECT_EQ (embeddedLicenceText ("no-such-licence.txt"), "");
    // A literal, so it has to change together with the version or build number.
    EXPECT_EQ (buildVersionLine(), "Version 1.8.4 (build 194)");
}

#ifdef QUENWICK_APP_BINARY

// The libraries the program names in its dynamic section: what the loader brings in with it.
std::vector<std::string> librariesNeededBy (const juce::File& program)
{
    juce::MemoryBlock bytes;
    if (! program.loadFileAsData (bytes) || bytes.getSize() < sizeof (Elf64_Ehdr))
        return {};

    const auto* base = static_cast<const char*> (bytes.getData());
    const auto size = bytes.getSize();
    const auto* header = reinterpret_cast<const Elf64_Ehdr*> (base);
    // Accepts only 64-bit ELF files whose program header table ends inside the file. With 13
    // headers of 56 bytes at offset 64, the file needs at least 792 bytes.
    if (std::memcmp (header->e_ident, ELFMAG, SELFMAG) != 0 || header->e_ident[EI_CLASS] != ELFCLASS64
        || header->e_phoff + (size_t) header->e_phnum * sizeof (Elf64_Phdr) > size)
        return {};

    const auto* segments = reinterpret_cast<const Elf64_Phdr*> (base + header->e_phoff);
    // The dynamic section gives the string table as a virtual address, but the file was read from
    // disk, not mapped by the loader. A segment with p_vaddr 0x1000, p_offset 0x400 and p_filesz
    // 0x200 turns address 0x1080 into file offset 0x480. The range uses p_filesz because memory
    // beyond it has no bytes in the file.
    const auto fileOffsetOf = [&] (Elf64_Addr address) -> std::optional<size_t>
    {
        for (int i = 0; i < header->e_phnum; ++i)
            if (segments[i].p_type == PT_LOAD && address >= segments[i].p_vaddr && address < segments[i].p_vaddr + segments[i].p_filesz)
                return (size_t) (address - segments[i].p_vaddr + segments[i].p_offset);
        return std::nullopt;
    };

    for (int i = 0; i < header->e_phnum; ++i)
    {
        if (segments[i].p_type != PT_DYNAMIC || segments[i].p_offset + segments[i].p_filesz > size)
            continue;

        const auto* entries = reinterpret_cast<const Elf64_Dyn*> (base + segments[i].p_offset);
        const auto count = segments[i].p_filesz / sizeof (Elf64_Dyn);
        // The string table is looked up in a pass of its own, since its entry may come after the
        // DT_NEEDED entries that depend on it. DT_NULL ends the list even if the segment has room
        // for more.
        std::optional<size_t> strings;
        for (size_t e = 0; e < count && entries[e].d_tag != DT_NULL; ++e)
            if (entries[e].d_tag == DT_STRTAB)
                strings = fileOffsetOf (entries[e].d_un.d_ptr);
        if (! strings.has_value())
            return {};

        std::vector<std::string> needed;
        // For DT_NEEDED, d_val is an offset into the string table: table at 0x480 plus d_val 0x10
        // reads the name at 0x490. The names are copied into strings, so they outlive the local
        // file buffer.
        for (size_t e = 0; e < count && entries[e].d_tag != DT_NULL; ++e)
            if (entries[e].d_tag == DT_NEEDED && *strings + entries[e].d_un.d_val < size)
                needed.emplace_back (base + *strings + entries[e].d_un.d_val);
        return needed;
    }
    return {};
}

TEST (About, NamesEveryLibraryTheProgramLinks)
{
    const auto needed = librariesNeededBy (juce::File (QUENWICK_APP_BINARY));
    // The parser returns an empty list for an unreadable or unsuitable file, which would let the
    // loop below pass without checking a single library.
    ASSERT_FALSE (needed.empty());

    // The run-time libraries of the system and of the compiler (the sanitizers' too) come with
    // every program and are not acknowledged one by one.
    const std::vector<std::string> runtime { "libc.", "libm.", "libstdc++.", "libgcc_s.", "ld-linux", "libpthread.",
                                             "libdl.", "libasan.", "libubsan." };
    // Which acknowledgement covers each library a Debian build links.
    const std::vector<std::pair<std::string, juce::String>> coveredBy {
        { "libtag.", "TagLib" },         { "librubberband.", "Rubber Band" }, { "libavformat.", "FFmpeg" },
        { "libavcodec.", "FFmpeg" },     { "libswresample.", "FFmpeg" },     { "libswscale.", "FFmpeg" },
        { "libavutil.", "FFmpeg" },      { "libpulse", "PulseAudio" },       { "libasound.", "ALSA" },
        { "libfreetype.", "FreeType" },  { "libz.", "FLAC, Ogg Vorbis, zlib, libpng, libjpeg, curl" },
        { "libpng16.", "FLAC, Ogg Vorbis, zlib, libpng, libjpeg, curl" },
        { "libjpeg.", "FLAC, Ogg Vorbis, zlib, libpng, libjpeg, curl" },
        { "libcurl", "FLAC, Ogg Vorbis, zlib, libpng, libjpeg, curl" },
        { "libFLAC.", "FLAC, Ogg Vorbis, zlib, libpng, libjpeg, curl" },
        { "libvorbis", "FLAC, Ogg Vorbis, zlib, libpng, libjpeg, curl" },
        { "libogg.", "FLAC, Ogg Vorbis, zlib, libpng, libjpeg, curl" },
    };

    juce::StringArray acknowledged;
    for (const auto& a : buildAcknowledgements())
        acknowledged.add (a.name);

    // Matches only at the start of the name. The dot in "libc." keeps it from swallowing
    // libcurl.so.4, while "libpulse" has no dot and so also covers libpulse-simple.so.0.
    const auto startsWith = [] (const std::string& text, const std::string& prefix) { return text.rfind (prefix, 0) == 0; };
    for (const auto& library : needed)
    {
        SCOPED_TRACE (library);
        if (std::any_of (runtime.begin(), runtime.end(), [&] (const std::string& r) { return startsWith (library, r); }))
            continue;

        const auto cover = std::find_if (coveredBy.begin(), coveredBy.end(),
                                         [&] (const auto& entry) { return startsWith (library, entry.first); });
        // Must stop the test here, because the next line dereferences the iterator.
        ASSERT_NE (cover, coveredBy.end()) << "a library the About window does not know of";
        EXPECT_TRUE (acknowledged.contains (cover->second)) << cover->second;
    }
}

#endif

TEST (About, ViewWithoutTheUpdaterRow)
{
    AboutView view;
    EXPECT_EQ (view.autoUpdateRow, nullptr);
    EXPECT_EQ (view.getWidth(), 380);
    // Ten rows at a pitch of 34 give 340, so the expected height is 597.
    EXPECT_EQ (view.getHeight(), 34 * 10 + 293 - 36);
    ASSERT_EQ (view.rows.size(), 10u);
    // The first row starts at y 225, and its 332 pixels leave a margin of 24 on both sides of the
    // 380 wide view.
    EXPECT_EQ (view.rows[0]->getBounds(), juce::Rectangle<int> (24, 185 + 18 + 22, 332, 26));
    EXPECT_EQ (view.rows[1]->getY(), view.rows[0]->getY() + 34);
    EXPECT_EQ (view.rows[2]->name, "TagLib");
    EXPECT_EQ (view.rows[2]->getTooltip(), "Read the full licence");
    EXPECT_TRUE (view.rows[2]->licenceText.contains ("TagLib"));
    // At that pitch the tenth row starts at 225 + 9 * 34 = 531 and ends at 557, within the 597 of
    // the view.
    EXPECT_LE (view.rows.back()->getBottom(), view.getHeight());
}

} // namespace
} // namespace quenwick
