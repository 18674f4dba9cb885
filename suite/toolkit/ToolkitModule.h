#pragma once
// Small helpers shared by the toolkit's sources.
#include <windows.h>

#include <string>

namespace DuiLib::detail {

// The module (exe or DLL) that contains the toolkit; window classes are registered on it.
HINSTANCE ToolkitModule();

// The folder of the running program with a trailing backslash, e.g. L"C:\\app\\".
std::wstring ProgramFolder();

// `relative` resolved against the program folder; '/' becomes '\\'.
std::wstring ProgramPath(const std::wstring& relative);

// "#AARRGGBB", "#RRGGBB", "0xAARRGGBB" or decimal; an RGB value gets an opaque alpha.
bool ParseColor(const std::wstring& text, DWORD& argb);

// The COLORREF of an 0xAARRGGBB colour.
inline COLORREF ToColorRef(DWORD argb)
{
    return RGB((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF);
}

// Up to `count` comma-separated integers; returns how many were read.
int ParseInts(const std::wstring& text, int* values, int count);

bool ParseBool(const std::wstring& text);

} // namespace DuiLib::detail
