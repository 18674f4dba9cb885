// The dropped file list parser against blocks another program could make. Every malformed
// block is given with its size inside a larger buffer whose tail holds what a reader that
// runs past the end would find (valid terminators, more names), so reading past shows.
#include "core/DropFiles.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

void PutLe32(Bytes& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<unsigned char>(v >> (8 * i)));
    }
}

Bytes Header(uint32_t listOffset, bool wide)
{
    Bytes b;
    PutLe32(b, listOffset);
    PutLe32(b, 10); // drop point
    PutLe32(b, 20);
    PutLe32(b, 0); // not in the non-client area
    PutLe32(b, wide ? 1 : 0);
    return b;
}

void PutWide(Bytes& out, const std::u16string& text)
{
    for (char16_t c : text) {
        out.push_back(static_cast<unsigned char>(c & 0xFF));
        out.push_back(static_cast<unsigned char>(c >> 8));
    }
}

// A well-formed wide list of `names`.
Bytes WideBlock(const std::vector<std::u16string>& names)
{
    Bytes b = Header(static_cast<uint32_t>(DropFiles::HeaderBytes), true);
    for (const auto& n : names) {
        PutWide(b, n);
        PutWide(b, std::u16string(1, u'\0'));
    }
    PutWide(b, std::u16string(1, u'\0'));
    return b;
}

Bytes AnsiBlock(const std::vector<std::string>& names)
{
    Bytes b = Header(static_cast<uint32_t>(DropFiles::HeaderBytes), false);
    for (const auto& n : names) {
        b.insert(b.end(), n.begin(), n.end());
        b.push_back(0);
    }
    b.push_back(0);
    return b;
}

// Parses the first `size` bytes of `block` followed by a tail that would complete any list,
// and the same bytes alone in a block of exactly that size (for a native sanitizer build);
// both must agree.
DropFiles::List ParsePrefix(Bytes block, size_t size)
{
    block.resize(size);
    const Bytes exact = block;
    Bytes tail;
    PutWide(tail, u"C:\\past\\end.txt");
    tail.insert(tail.end(), 8, 0);
    block.insert(block.end(), tail.begin(), tail.end());
    const DropFiles::List alone = DropFiles::Parse(exact.data(), exact.size());
    DropFiles::List list = DropFiles::Parse(block.data(), size);
    EXPECT_EQ(alone.error, list.error);
    return list;
}

TEST(DropFilesParser, ReadsWellFormedWideAndAnsiLists)
{
    const Bytes wide = WideBlock({u"C:\\a\\b.txt", u"D:\\\u00e9t\u00e9.doc"});
    const DropFiles::List w = DropFiles::Parse(wide.data(), wide.size());
    ASSERT_TRUE(w.Ok()) << DropFiles::Describe(w.error);
    EXPECT_TRUE(w.wide);
    EXPECT_EQ(w.wideNames, (std::vector<std::u16string>{u"C:\\a\\b.txt", u"D:\\\u00e9t\u00e9.doc"}));

    const Bytes ansi = AnsiBlock({"C:\\x.txt", "C:\\y z.bin"});
    const DropFiles::List a = DropFiles::Parse(ansi.data(), ansi.size());
    ASSERT_TRUE(a.Ok()) << DropFiles::Describe(a.error);
    EXPECT_FALSE(a.wide);
    EXPECT_EQ(a.ansiNames, (std::vector<std::string>{"C:\\x.txt", "C:\\y z.bin"}));

    // An empty list is well formed; a later list offset (space between) is allowed too.
    const Bytes empty = WideBlock({});
    EXPECT_TRUE(DropFiles::Parse(empty.data(), empty.size()).Ok());
    Bytes gap = Header(24, true);
    gap.insert(gap.end(), {0xEE, 0xEE, 0xEE, 0xEE});
    PutWide(gap, std::u16string(u"C:\\g\0\0", 6));
    const DropFiles::List g = DropFiles::Parse(gap.data(), gap.size());
    ASSERT_TRUE(g.Ok());
    EXPECT_EQ(g.wideNames, std::vector<std::u16string>{u"C:\\g"});
}

TEST(DropFilesParser, RefusesMalformedBlocksWithoutReadingPastThem)
{
    const Bytes good = WideBlock({u"C:\\a.txt", u"C:\\b.txt"});
    const Bytes goodAnsi = AnsiBlock({"C:\\a.txt"});
    Bytes oddOffset = Header(21, true);
    oddOffset.push_back(0xEE);
    PutWide(oddOffset, std::u16string(u"C:\\o\0\0", 6));
    struct Case {
        const char* what;
        Bytes block;
        size_t size;
        DropFiles::Error error;
    };
    const Case cases[] = {
        {"empty block", good, 0, DropFiles::Error::HeaderOutside},
        {"header cut short", good, DropFiles::HeaderBytes - 1, DropFiles::Error::HeaderOutside},
        {"header only", good, DropFiles::HeaderBytes, DropFiles::Error::ListOffsetOutside},
        {"list offset past the end", Header(4096, true), DropFiles::HeaderBytes, DropFiles::Error::ListOffsetOutside},
        {"list offset at the end", Header(20, true), 20, DropFiles::Error::ListOffsetOutside},
        {"list offset huge", Header(0xFFFFFFF0u, true), 20, DropFiles::Error::ListOffsetOutside},
        {"list offset inside the header", Header(4, true), 20, DropFiles::Error::ListOffsetOutside},
        // Cut inside the first name: no terminator inside the block.
        {"first name cut", good, DropFiles::HeaderBytes + 6, DropFiles::Error::NameUnterminated},
        // Odd size: the last terminator's second byte lies outside.
        {"odd size, terminator half outside", good, good.size() - 1, DropFiles::Error::ListUnterminated},
        {"no closing empty name", good, good.size() - 2, DropFiles::Error::ListUnterminated},
        {"second name cut", good, good.size() - 6, DropFiles::Error::NameUnterminated},
        {"ansi name cut", goodAnsi, goodAnsi.size() - 3, DropFiles::Error::NameUnterminated},
        {"ansi list without closing", goodAnsi, goodAnsi.size() - 1, DropFiles::Error::ListUnterminated},
        {"wide list at an odd offset, cut", oddOffset, oddOffset.size() - 1, DropFiles::Error::ListUnterminated},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const DropFiles::List list = ParsePrefix(c.block, c.size);
        EXPECT_EQ(list.error, c.error) << DropFiles::Describe(list.error);
        EXPECT_EQ(list.Count(), 0u);
    }
    // A list at an odd offset is read as it lies, whole.
    const DropFiles::List odd = DropFiles::Parse(oddOffset.data(), oddOffset.size());
    ASSERT_TRUE(odd.Ok()) << DropFiles::Describe(odd.error);
    EXPECT_EQ(odd.wideNames, std::vector<std::u16string>{u"C:\\o"});
    EXPECT_FALSE(DropFiles::Parse(nullptr, 100).Ok());
}

TEST(DropFilesParser, BoundsTheCountAndTheNameLength)
{
    // As many names as allowed pass; one more is refused.
    std::vector<std::string> many(DropFiles::MaxNames, "x");
    Bytes atLimit = AnsiBlock(many);
    EXPECT_EQ(DropFiles::Parse(atLimit.data(), atLimit.size()).Count(), DropFiles::MaxNames);
    many.push_back("y");
    Bytes over = AnsiBlock(many);
    EXPECT_EQ(DropFiles::Parse(over.data(), over.size()).error, DropFiles::Error::TooManyNames);

    const Bytes longest = WideBlock({std::u16string(DropFiles::MaxNameUnits, u'n')});
    EXPECT_TRUE(DropFiles::Parse(longest.data(), longest.size()).Ok());
    const Bytes tooLong = WideBlock({std::u16string(DropFiles::MaxNameUnits + 1, u'n')});
    EXPECT_EQ(DropFiles::Parse(tooLong.data(), tooLong.size()).error, DropFiles::Error::NameTooLong);
    // An unterminated run longer than any name stops at the bound, not at the block's end.
    Bytes run = Header(20, false);
    run.insert(run.end(), DropFiles::MaxNameUnits * 2, 'r');
    EXPECT_EQ(DropFiles::Parse(run.data(), run.size()).error, DropFiles::Error::NameTooLong);
}

} // namespace
