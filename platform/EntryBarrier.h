#pragma once
// Barriers for the places where the system calls into the module: COM methods, window
// procedures, enumeration callbacks. An exception must not unwind into code that is not ours
// (the OLE drag loop, the window manager); it is logged there and a safe answer given instead.
#include <windows.h>

#include <exception>
#include <new>
#include <type_traits>
#include <utility>

namespace EntryBarrier {

// Logs "DRAGDROP - <where> stopped by an exception (<what>), answered safely". Never throws.
void ReportStopped(const char* tag, const char* where, const char* what) noexcept;

namespace detail {
inline const char* WhatOf(std::exception_ptr error) noexcept
{
    try {
        std::rethrow_exception(std::move(error));
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "not a standard exception";
    }
}
} // namespace detail

// body() or, when it throws, `safe`.
template <typename T, typename Body>
T Answer(const char* tag, const char* where, T safe, Body&& body) noexcept
{
    try {
        return std::forward<Body>(body)();
    } catch (...) {
        ReportStopped(tag, where, detail::WhatOf(std::current_exception()));
    }
    return safe;
}

// Runs body(); when it throws, runs onThrow() (itself barred) to put things back.
template <typename Body, typename OnThrow>
void Run(const char* tag, const char* where, Body&& body, OnThrow&& onThrow) noexcept
{
    try {
        std::forward<Body>(body)();
        return;
    } catch (...) {
        ReportStopped(tag, where, detail::WhatOf(std::current_exception()));
    }
    try {
        std::forward<OnThrow>(onThrow)();
    } catch (...) {
        ReportStopped(tag, where, "while putting things back");
    }
}

// For COM methods: body()'s HRESULT, E_OUTOFMEMORY when memory ran out, else E_UNEXPECTED.
template <typename Body>
HRESULT Com(const char* tag, const char* where, Body&& body) noexcept
{
    try {
        return std::forward<Body>(body)();
    } catch (const std::bad_alloc&) {
        ReportStopped(tag, where, "out of memory");
        return E_OUTOFMEMORY;
    } catch (...) {
        ReportStopped(tag, where, detail::WhatOf(std::current_exception()));
    }
    return E_UNEXPECTED;
}

} // namespace EntryBarrier
