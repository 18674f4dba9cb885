// Where a received file goes: our temporary's name pattern, and the final names tried in
// order when the sender's name is taken.
#include "core/ReceivedNames.h"

#include <gtest/gtest.h>

using namespace TransferModule::Wire;

// A temporary name is a fixed prefix, then the id, then ".part". IsPartFileName accepts only that
// exact shape with 16 lowercase hex digits. It rejects uppercase digits, 15 or 17 digits, a
// missing leading dot, another suffix, a non-hex 'g' and an empty name.
TEST(ReceivedNames, TemporariesFollowOnePattern)
{
    EXPECT_EQ(PartFileName(u"0123456789abcdef"), u".qxft-0123456789abcdef.part");
    EXPECT_TRUE(IsPartFileName(PartFileName(u"0123456789abcdef")));
    const char16_t* notOurs[] = {
        u".qxft-0123456789ABCDEF.part", u".qxft-0123456789abcde.part", u".qxft-0123456789abcdef0.part",
        u"qxft-0123456789abcdef.part",  u".qxft-0123456789abcdef.txt",  u".qxft-0123456789abcdeg.part",
        u"",
    };
    for (const char16_t* name : notOurs) {
        EXPECT_FALSE(IsPartFileName(name)) << std::string(name, name + std::char_traits<char16_t>::length(name));
    }
}

// Candidate 1 is the sender's name unchanged. Candidate n of 2 or more inserts " (n)" before the
// last dot, or at the end when the only dot is the leading one. The result is capped at 255 units,
// even for a long name with a five-digit suffix.
TEST(ReceivedNames, FinalNamesStartWithTheSendersName)
{
    EXPECT_EQ(FinalNameCandidate(u"a.txt", 1), u"a.txt");
    EXPECT_EQ(FinalNameCandidate(u"a.txt", 2), u"a (2).txt");
    EXPECT_EQ(FinalNameCandidate(u".profile", 3), u".profile (3)");
    EXPECT_EQ(FinalNameCandidate(u"x.tar.gz", 10), u"x.tar (10).gz");
    const std::u16string longName(300, u'n');
    EXPECT_EQ(FinalNameCandidate(longName + u".txt", 9999).size(), 255u);
}
