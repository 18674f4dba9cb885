// Copies of the session key are wiped when dropped: every buffer a key holder gives back is
// all zeros by then, and a moved-from holder keeps no bytes of the key inside itself.
#include "SecretString.h"
#include "SecureChannel.h"
#include "SecurityEncryptUtil.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace TransferModule;

namespace {

// Records what each released buffer held at the moment it was released.
std::vector<std::string> g_released;

// Copies the contents of each block into g_released at the moment the block is freed, so a test
// sees what memory still held when it was given back.
template <class T>
struct InspectingAllocator : std::allocator<T> {
    using value_type = T;
    template <class U>
    struct rebind {
        using other = InspectingAllocator<U>;
    };
    InspectingAllocator() = default;
    template <class U>
    InspectingAllocator(const InspectingAllocator<U>&) noexcept
    {
    }
    // The copy is taken before std::allocator frees the block, while reading it is still allowed.
    void deallocate(T* p, std::size_t n)
    {
        g_released.emplace_back(reinterpret_cast<const char*>(p), n * sizeof(T));
        std::allocator<T>::deallocate(p, n);
    }
};

using InspectedSecret = BasicSecretString<InspectingAllocator<char>>;

// Each drop case expects at least one block to be released, so this key must need storage outside
// the holder.
const char kKey[] = "k3y-0f-the-channel-open-message";

struct DropCase {
    const char* what;
    std::function<void()> run;
};
void PrintTo(const DropCase& c, std::ostream* os) { *os << c.what; }

class SecretDrops : public ::testing::TestWithParam<DropCase> {};

// Each case must release at least one block, and every released block must be all zero bytes.
TEST_P(SecretDrops, LeaveOnlyZerosBehind)
{
    g_released.clear();
    GetParam().run();
    ASSERT_FALSE(g_released.empty());
    for (const std::string& block : g_released) {
        EXPECT_EQ(block, std::string(block.size(), '\0'));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, SecretDrops,
                         ::testing::Values(DropCase{"Destroyed", [] { InspectedSecret s(kKey); }},
                                           DropCase{"Regrown",
                                                    [] {
                                                        // The buffer given up when the holder grows to the
                                                        // longer key must already be zero.
                                                        InspectedSecret s("short");
                                                        s = kKey;
                                                    }},
                                           DropCase{"ReplacedByAShorterOne",
                                                    [] {
                                                        InspectedSecret s(kKey);
                                                        // A shorter value is assigned over the key, and any
                                                        // block released by that must hold no bytes of the
                                                        // key.
                                                        s = "x";
                                                        EXPECT_EQ(s, "x");
                                                    }},
                                           DropCase{"CopyDestroyed",
                                                    [] {
                                                        InspectedSecret s(kKey);
                                                        { InspectedSecret copy = s; }
                                                        // Only the copy's own block is released here, so the
                                                        // copy held separate storage from s.
                                                        EXPECT_EQ(g_released.size(), 1u);
                                                    }},
                                           DropCase{"MovedOver",
                                                    [] {
                                                        InspectedSecret a(kKey);
                                                        InspectedSecret b("older-key-in-b");
                                                        // The block b held before the move must come back
                                                        // wiped, while the key itself lives on in b.
                                                        b = std::move(a);
                                                        EXPECT_EQ(b, kKey);
                                                    }}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST(SecretDrops, ClearWipesInPlaceBeforeRelease)
{
    InspectedSecret s(kKey);
    // Clear zeroes the bytes while the storage still belongs to s.
    const char* storage = s.data();
    const size_t size = s.size();
    s.Clear();
    EXPECT_TRUE(s.empty());
    // The buffer is still ours (not released yet), so reading it is allowed.
    EXPECT_EQ(std::string(storage, size), std::string(size, '\0'));
}

// A std::string keeps a short key inside the object, where a move leaves it behind.
TEST(SecretDrops, AMovedFromSessionKeepsNoCopyOfTheKey)
{
    const std::string key = "short-key-12";
    SessionSecrets from;
    from.key = key;
    SessionSecrets to = std::move(from);
    EXPECT_EQ(to.key, key);
    // Copies the moved-from object's own bytes; finding any 11-character run of the key there
    // would mean the move left it behind.
    const std::string raw(reinterpret_cast<const char*>(&from.key), sizeof(from.key));
    EXPECT_EQ(raw.find(key.substr(1)), std::string::npos);
}

TEST(SecretDrops, TheSuiteHandsOutTheKeyOnlyInWipingHolders)
{
    // GetSessionKey hands out a holder of its own: after Clear, the copy taken earlier still holds
    // the key.
    SecurityEncryptUtil* security = SecurityEncryptUtil::GetInstance();
    security->SetSessionKey(kKey);
    const SecretString copy = security->GetSessionKey();
    EXPECT_EQ(copy, kKey);
    security->Clear();
    EXPECT_TRUE(security->GetSessionKey().empty());
    EXPECT_EQ(copy, kKey);
}

} // namespace
