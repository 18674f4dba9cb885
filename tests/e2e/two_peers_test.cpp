// Two peers on one PC: drags dropped on the suite's mirror window are handed to the suite
// and reach the other peer; the relay's own outcome ends the drop.
#include "PeerToPcFixture.h"
#include "TwoPeersFixture.h"

namespace E2e {

namespace {
constexpr DWORD kWorldMs = 90000;
} // namespace

class MirrorDropTest : public TwoPeersTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        TwoPeersTest::SetUp();
        // Two files, one over a transfer block, one with a name outside ASCII.
        WriteFile(L"memo.txt", PatternBytes(3000, 3));
        WriteFile(L"Grüße 01.bin", PatternBytes(700001, 4));
    }
};

// The drop reaches the other peer byte for byte, the mirror window is handed the bare
// names of the peer's files (the emulator compares them), and the source instance ends
// the drag; the other instance then runs a drop the other way.
TEST_P(MirrorDropTest, ReachesTheOtherPeerAndBothInstancesGoOn)
{
    StartWorld(GetParam(), MirrorDropArgs() + L" --and-back");
    ASSERT_EQ(WaitWorldEnds(kWorldMs), 0u) << WorldOutput();
    ExpectSameFiles(receiveDir);
    ExpectSameFiles(receiveDir + L"\\back");
    EXPECT_NE(WorldOutput().find("mirror: the drop handed 2 name(s): \"Grüße 01.bin\" \"memo.txt\""), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(FromEitherPeer, MirrorDropTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Tablet" : "Phone"; });

// The suite reports a failure instead of the success, or the source peer ends the transfer:
// the other end hears of it, the mirror window is handed nothing, no file reaches the other
// peer, and a drop the other way works next.
class MirrorFailureTest : public TwoPeersTest, public ::testing::WithParamInterface<const wchar_t*> {
protected:
    void SetUp() override
    {
        TwoPeersTest::SetUp();
        WriteFile(L"report.pdf", PatternBytes(250000, 9));
    }
};

TEST_P(MirrorFailureTest, EndsTheDropAndBothInstancesGoOn)
{
    StartWorld(true, MirrorDropArgs() + L" --and-back --mirror-outcome " + GetParam());
    ASSERT_EQ(WaitWorldEnds(kWorldMs), 0u) << WorldOutput();
    EXPECT_NE(WorldOutput().find("mirror: the drag left the window without a drop, as due"), std::string::npos);
    EXPECT_TRUE(FilesIn(receiveDir).empty());
    ExpectSameFiles(receiveDir + L"\\back");
}

INSTANTIATE_TEST_SUITE_P(Outcomes, MirrorFailureTest,
                         ::testing::Values(L"cancel", L"no-space", L"exception", L"peer-cancel", L"peer-exception"),
                         [](const ::testing::TestParamInfo<const wchar_t*>& info) {
                             std::string name;
                             for (const wchar_t* c = info.param; *c != L'\0'; ++c) {
                                 name += *c == L'-' ? '_' : static_cast<char>(*c);
                             }
                             return name;
                         });

// The suite takes longer than the module's 30 s peer-silence limit (fixed in the module;
// the hosts cannot shorten it): the drop still ends on the suite's success.
TEST_F(TwoPeersTest, RelaySlowerThanTheSilenceLimitCompletes)
{
    WriteFile(L"slow.bin", PatternBytes(120000, 5));
    StartWorld(true, MirrorDropArgs() + L" --mirror-delay-ms 33000");
    ASSERT_EQ(WaitWorldEnds(kWorldMs), 0u) << WorldOutput();
    ExpectSameFiles(receiveDir);
    EXPECT_NE(WorldOutput().find("mirror: the drop handed 1 name(s): \"slow.bin\""), std::string::npos);
}

// A list end that also names a share, a drive path, a device and a stream: the mirror
// window is handed only the peer's real leaf names (the emulator fails on anything else).
TEST_F(TwoPeersTest, HostileMirrorDropNamesAreNotHandedOn)
{
    WriteFile(L"plain.txt", PatternBytes(5000, 6));
    StartWorld(false, MirrorDropArgs() + L" --hostile-names");
    ASSERT_EQ(WaitWorldEnds(kWorldMs), 0u) << WorldOutput();
    EXPECT_NE(WorldOutput().find("mirror: the drop handed 1 name(s): \"plain.txt\""), std::string::npos);
    ExpectSameFiles(receiveDir);
}

// A drag started in the mirror window (files of the phone it shows) onto the tablet's
// screen: the tablet instance reads and releases the button through its host, sends the
// names without opening a local file (they exist nowhere here) and hands the session to
// the mirror side; the files reach the tablet, and the tablet's next drop works.
TEST_F(TwoPeersTest, DragFromTheMirrorWindowReachesThePeer)
{
    WriteFile(L"album.zip", PatternBytes(400000, 7));
    WriteFile(L"note.txt", PatternBytes(900, 8));
    StartWorld(true, L"--scenario mirror-drag --and-back --send-dir \"" + sourceDir + L"\" --receive-dir \"" +
                         receiveDir + L"\"");
    ASSERT_EQ(WaitWorldEnds(kWorldMs), 0u) << WorldOutput();
    EXPECT_NE(WorldOutput().find("the instance released the button through its host"), std::string::npos);
    ExpectSameFiles(receiveDir);
    ExpectSameFiles(receiveDir + L"\\back");
}

// A drag from one peer carried on over the other instance's drop window to the other peer:
// both instances relay every step to the right peer, each ends its part, and a drop on the
// mirror window the other way works next (nothing of the transit steers it).
class TransitTest : public TwoPeersTest, public ::testing::WithParamInterface<const wchar_t*> {
protected:
    void SetUp() override
    {
        TwoPeersTest::SetUp();
        WriteFile(L"photo 1.jpg", PatternBytes(40000, 5));
        WriteFile(L"notes.txt", PatternBytes(1200, 6));
    }
};

TEST_P(TransitTest, RelaysEveryStepAndBothInstancesGoOn)
{
    StartWorld(false, L"--scenario transit --send-dir \"" + sourceDir + L"\" --receive-dir \"" + receiveDir +
                          L"\" --and-back --mirror-outcome " + GetParam());
    ASSERT_EQ(WaitWorldEnds(kWorldMs), 0u) << WorldOutput();
    EXPECT_NE(WorldOutput().find("the tablet peer was told of the phone's drag: \"0 "), std::string::npos);
    EXPECT_NE(WorldOutput().find("the phone peer heard of the release: \"1 rn-target ri-target 4 1 262144 t"),
              std::string::npos);
    ExpectSameFiles(receiveDir + L"\\back");
}

INSTANTIATE_TEST_SUITE_P(Outcomes, TransitTest, ::testing::Values(L"success", L"peer-cancel"),
                         [](const ::testing::TestParamInfo<const wchar_t*>& info) {
                             return std::wstring(info.param) == L"success" ? std::string("success")
                                                                           : std::string("peer_cancel");
                         });

} // namespace E2e
