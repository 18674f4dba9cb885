/*
 * Checks that EntryBarrier's wrappers turn an exception from a body into a fixed answer plus a log
 * line. Answer returns the body's value, or the given fallback after a throw. Com answers
 * E_OUTOFMEMORY for std::bad_alloc and E_UNEXPECTED for anything else. Run calls its put-back step
 * only after a throw, and lets nothing escape even when that step throws. LogCapture catches the
 * logged lines so each case can match the exact text.
 */
#include "platform/EntryBarrier.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>

namespace {

// The fixed start of every expected line; each case appends the exception's text and "answered
// safely(Probe::Call)".
const std::wstring kLine = L"[Screnix][Probe]DRAGDROP - Probe::Call stopped by an exception (";

// An int derives from no std::exception, so the barrier has to take its "not a standard exception"
// path.
[[noreturn]] void ThrowNonStandard() { throw 42; }

} // namespace

TEST(EntryBarrier, AnswerPassesTheBodysValueAndNothingIsLogged)
{
    LogCapture log;
    EXPECT_EQ(EntryBarrier::Answer<int>("Probe", "Probe::Call", -1, [] { return 7; }), 7);
    EXPECT_FALSE(log.Contains(L"stopped by an exception"));
}

TEST(EntryBarrier, AnExceptionIsLoggedAndAnsweredWithTheSafeValue)
{
    struct Case {
        void (*raise)();
        std::wstring logged;
    };
    const Case cases[] = {
        {[] { throw std::runtime_error("disk gone"); }, kLine + L"disk gone), answered safely(Probe::Call)"},
        {[] { throw std::bad_alloc(); }, kLine + L"std::bad_alloc), answered safely(Probe::Call)"},
        {&ThrowNonStandard, kLine + L"not a standard exception), answered safely(Probe::Call)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.logged));
        LogCapture log;
        // The body throws before it can return 5, so only the -1 fallback may come out.
        EXPECT_EQ(EntryBarrier::Answer<LRESULT>("Probe", "Probe::Call", -1, [&]() -> LRESULT {
                      c.raise();
                      return 5;
                  }),
                  -1);
        EXPECT_TRUE(log.Has(4, c.logged));
    }
}

TEST(EntryBarrier, ComAnswersOutOfMemoryOnlyForAnAllocationFailure)
{
    LogCapture log;
    EXPECT_EQ(EntryBarrier::Com("Probe", "Probe::Call", [] { return S_FALSE; }), S_FALSE);
    // Only an allocation failure maps to E_OUTOFMEMORY, and it is logged as "out of memory" rather
    // than with std::bad_alloc's own text as Answer logs it.
    EXPECT_EQ(EntryBarrier::Com("Probe", "Probe::Call", []() -> HRESULT { throw std::bad_alloc(); }), E_OUTOFMEMORY);
    EXPECT_TRUE(log.Has(4, kLine + L"out of memory), answered safely(Probe::Call)"));
    EXPECT_EQ(EntryBarrier::Com("Probe", "Probe::Call", []() -> HRESULT { throw std::logic_error("bad"); }),
              E_UNEXPECTED);
    // ThrowNonStandard is [[noreturn]], so this lambda needs no return statement despite its
    // HRESULT type.
    EXPECT_EQ(EntryBarrier::Com("Probe", "Probe::Call", []() -> HRESULT { ThrowNonStandard(); }), E_UNEXPECTED);
}

TEST(EntryBarrier, RunPutsThingsBackOnlyAfterAnExceptionAndNeverLetsOneOut)
{
    int putBack = 0;
    // putBack keeps counting over all three calls: 0 after a clean body, then 1, then 2.
    EntryBarrier::Run("Probe", "Probe::Call", [] {}, [&] { ++putBack; });
    EXPECT_EQ(putBack, 0);

    EntryBarrier::Run("Probe", "Probe::Call", [] { throw std::runtime_error("x"); }, [&] { ++putBack; });
    EXPECT_EQ(putBack, 1);

    LogCapture log;
    // The putting back itself fails: still nothing escapes, and that is logged too.
    EntryBarrier::Run(
        "Probe", "Probe::Call", [] { throw std::runtime_error("x"); },
        [&] {
            ++putBack;
            throw std::runtime_error("y");
        });
    EXPECT_EQ(putBack, 2);
    EXPECT_TRUE(log.Has(4, kLine + L"while putting things back), answered safely(Probe::Call)"));
}
