// Text drags from the PC onto the peer, end to end under Wine.
#include "E2eFixture.h"

#include "DataObject.h"
#include "platform/StringConv.h"
#include "messages/Payload.h"

namespace E2e {
namespace {

class TextDragTest : public PcToPeerTest {
protected:
    Fixture::DragResult Drag(const std::wstring& text)
    {
        EXPECT_TRUE(WaitEmulatorSays("pointer is on the peer")) << EmulatorOutput();
        IDataObject* data = Fixture::CreateTextDataObject(text);
        EXPECT_NE(data, nullptr);
        if (data == nullptr) {
            return Fixture::DragResult();
        }
        Fixture::DragResult result = DragOntoDropWindow(data);
        data->Release();
        return result;
    }
};

TEST_F(TextDragTest, TextReachesThePeerAsItsBase64Body)
{
    const std::wstring text = L"Gr\u00fc\u00dfe aus dem PC \u2014 \u4f60\u597d\r\nsecond line";
    StartPeerAndModule(true, L"--scenario text --receive-dir \"" + receiveDir + L"\"");

    const Fixture::DragResult drag = Drag(text);
    EXPECT_TRUE(drag.started);
    ASSERT_EQ(WaitEmulatorExit(), 0u) << EmulatorOutput();
    // The body starts with the Base64 of the UTF-8 text, and decodes back to it byte for byte.
    EXPECT_NE(EmulatorOutput().find("body=\"" + Payload::EncodeText(text) + " 1 "), std::string::npos);
    bool ok = false;
    EXPECT_EQ(ReadWholeFile(receiveDir + L"\\text.txt", &ok), StringConv::WideToUtf8(text));
    EXPECT_TRUE(ok);
    EXPECT_EQ(VisibleDialogCount(), 0);
}

TEST_F(TextDragTest, TextOverTheLimitShowsTheWordLimitDialogAndSendsNothing)
{
    // 102401 UTF-8 bytes: one past the limit.
    const std::wstring text(102401, L'x');
    StartPeerAndModule(true, L"--scenario text --expect-no-text --receive-dir \"" + receiveDir + L"\"");

    const Fixture::DragResult drag = Drag(text);
    // The module let go of the button itself.
    EXPECT_TRUE(drag.started);
    ASSERT_EQ(WaitEmulatorExit(), 0u) << EmulatorOutput();
    EXPECT_TRUE(ReceivedNames().empty());
    EXPECT_TRUE(WaitLog("DRAGDROP - the text length is too long : 102401"));
    EXPECT_TRUE(WaitLog("DRAGDROP - failure type: 0"));
    EXPECT_TRUE(PumpUntil([&] { return VisibleDialogCount() == 1; }, 5000)) << VisibleDialogCount();
}

} // namespace
} // namespace E2e
