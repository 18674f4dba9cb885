#pragma once
// The signed copies of the stand-in program made at build time, and a tampered one.
#include <gtest/gtest.h>

#include <string>

#if defined(BASICDRAG_SIGNED_FIXTURES)
#define REQUIRE_SIGNED_FIXTURES() (void)0
#else
#define REQUIRE_SIGNED_FIXTURES() GTEST_SKIP() << "built without osslsigncode/openssl: no signed fixtures"
#endif

// Copies `signedCopy` to `tampered` and changes one byte of its DOS stub, which the
// signature covers; the program still runs. False when the stub text is not found.
bool MakeTamperedCopy(const std::wstring& signedCopy, const std::wstring& tampered);

// Puts `variant` of the stand-in program in `folder` as DragFileProgress.exe: a folder of
// bin/progress-fixtures, "tampered" (a changed copy of the device-signed one) or "missing"
// (none at all). False when it could not be made.
bool PlaceProgramVariant(const std::wstring& folder, const std::wstring& variant);
