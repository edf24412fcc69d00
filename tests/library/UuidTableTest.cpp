#include <gtest/gtest.h>

#include <map>

#include "library/UuidTable.h"

namespace quenwick
{
namespace
{

juce::Uuid idFrom (uint64_t first, uint64_t second)
{
    uint8_t raw[16];
    std::memcpy (raw, &first, 8);
    std::memcpy (raw + 8, &second, 8);
    return juce::Uuid (raw);
}

// Ids alike in one half or the other, repeated ids, the null id and random ones, more of them
// than the table was made for: every lookup answers as a plain map does.
TEST (UuidTable, AnswersAsAPlainMap)
{
    std::vector<juce::Uuid> ids;
    for (uint64_t i = 0; i < 300; ++i)
    {
        ids.push_back (idFrom (i, 0));
        ids.push_back (idFrom (0, i << 40));
        ids.push_back (idFrom (7, 7));
        ids.push_back (juce::Uuid());
    }
    ids.push_back (juce::Uuid::null());

    UuidTable table (10);
    std::map<juce::Uuid, uint32_t> plain;

    for (uint32_t n = 0; n < (uint32_t) ids.size(); ++n)
    {
        const auto [entry, added] = plain.emplace (ids[n], n);
        EXPECT_EQ (table.insert (ids[n], n), entry->second);
    }

    EXPECT_EQ (table.size(), plain.size());

    for (const auto& [id, value] : plain)
    {
        const auto* found = table.find (id);
        ASSERT_NE (found, nullptr);
        EXPECT_EQ (*found, value);
    }

    EXPECT_EQ (table.find (idFrom (12345, 678)), nullptr);
    EXPECT_EQ (UuidTable (0).find (juce::Uuid::null()), nullptr);
}

} // namespace
} // namespace quenwick
