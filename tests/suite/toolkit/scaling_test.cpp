/*
 * Tests the resource manager's DPI scaling and the ScaleBitmap helper. Scale multiplies a length
 * by the DPI over 96, and a DPI of 0 means the screen's own. One fixture resets the forced DPI
 * after each test; the other starts and stops GDI+ around each test. ScaleBitmap is checked on
 * output size, on where the left and right colours land, and on returning null for a missing
 * source or a size that is not positive.
 */
#include "DuiLib.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace Gdiplus {
using std::max;
using std::min;
}
#include <gdiplus.h>

namespace {

class ScaleTest : public ::testing::Test {
protected:
    // SetDpi(0) goes back to the screen DPI, so a value forced here does not carry into later
    // tests.
    void TearDown() override { DuiLib::CResourceManager::GetInstance()->SetDpi(0); }
};

TEST_F(ScaleTest, ScalesByTheDpiOver96)
{
    struct Case { int dpi; int n; int expected; };
    // Worked values: 100 × 120 / 96 = 125, 352 × 144 / 96 = 528, 7 × 192 / 96 = 14. At 96, every
    // value passes through unchanged, including 0 and negatives.
    const Case cases[] = {
        {96, 0, 0}, {96, 1, 1}, {96, 100, 100}, {96, 352, 352}, {96, -5, -5},
        {120, 100, 125}, {144, 100, 150}, {144, 352, 528}, {192, 7, 14},
    };
    for (const Case& c : cases) {
        DuiLib::CResourceManager::GetInstance()->SetDpi(c.dpi);
        EXPECT_EQ(DuiLib::CResourceManager::GetInstance()->Scale(c.n), c.expected) << c.dpi << " dpi, " << c.n;
    }
}

TEST_F(ScaleTest, UnforcedDpiIsTheScreens)
{
    DuiLib::CResourceManager::GetInstance()->SetDpi(0);
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
    EXPECT_EQ(DuiLib::CResourceManager::GetInstance()->GetDpi(), dpi);
    // Scale(96) yields the DPI itself, since 96 × dpi / 96 = dpi.
    EXPECT_EQ(DuiLib::CResourceManager::GetInstance()->Scale(96), dpi);
}

class ScaleBitmapTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Gdiplus::GdiplusStartupInput input;
        ASSERT_EQ(Gdiplus::GdiplusStartup(&token, &input, nullptr), Gdiplus::Ok);
    }
    void TearDown() override { Gdiplus::GdiplusShutdown(token); }
    // Startup handle filled by GdiplusStartup and passed back to GdiplusShutdown.
    ULONG_PTR token = 0;
};

TEST_F(ScaleBitmapTest, GivesTheRequestedSizeWithTheImageStretched)
{
    Gdiplus::Bitmap source(40, 20, PixelFormat32bppARGB);
    {
        Gdiplus::Graphics g(&source);
        g.Clear(Gdiplus::Color(255, 255, 0, 0));
        Gdiplus::SolidBrush blue(Gdiplus::Color(255, 0, 0, 255));
        // The 40×20 source is red on its left half and blue on its right half.
        g.FillRectangle(&blue, 20, 0, 20, 20); // right half blue
    }
    struct Case { int width; int height; };
    for (const Case c : {Case{100, 50}, Case{10, 30}, Case{1, 1}}) {
        std::unique_ptr<Gdiplus::Bitmap> scaled(Utils::ScaleBitmap(&source, c.width, c.height));
        ASSERT_NE(scaled, nullptr);
        EXPECT_EQ(static_cast<int>(scaled->GetWidth()), c.width);
        EXPECT_EQ(static_cast<int>(scaled->GetHeight()), c.height);
        // Narrow results crowd the two sample points onto the edge (width 1 puts both at x = 0),
        // so colours are checked only from width 10 up.
        if (c.width >= 10) {
            Gdiplus::Color left, right;
            // Samples one eighth of the width in from each side at mid height. For 100×50 that is
            // x = 12 and x = 87 at y = 25.
            scaled->GetPixel(c.width / 8, c.height / 2, &left);
            scaled->GetPixel(c.width - 1 - c.width / 8, c.height / 2, &right);
            EXPECT_GT(left.GetR(), 200);
            EXPECT_LT(left.GetB(), 50);
            EXPECT_GT(right.GetB(), 200);
            EXPECT_LT(right.GetR(), 50);
        }
    }
}

TEST_F(ScaleBitmapTest, RefusesNoSourceOrAnEmptySize)
{
    Gdiplus::Bitmap source(4, 4, PixelFormat32bppARGB);
    EXPECT_EQ(Utils::ScaleBitmap(nullptr, 10, 10), nullptr);
    EXPECT_EQ(Utils::ScaleBitmap(&source, 0, 10), nullptr);
    // A zero or negative dimension gives null just as a missing source does.
    EXPECT_EQ(Utils::ScaleBitmap(&source, 10, -1), nullptr);
}

} // namespace
