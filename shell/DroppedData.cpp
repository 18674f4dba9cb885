/*
 * Reads a CF_HDROP block into wide paths, bounded by the block's own size, and counts the UTF-8
 * bytes of UTF-16 text without converting it.
 */
#include "shell/DroppedData.h"

#include "core/DropFiles.h"
#include "platform/Log.h"
#include "platform/StringConv.h"
#include "shell/DataObjectWrapper.h"

namespace {
constexpr const char* kTag = "FileDropTarget";
} // namespace

std::optional<std::vector<std::wstring>> ReadDroppedFileList(HGLOBAL memory, const char* function)
{
    // The guard unlocks the block on every return, including the two refusals.
    GlobalLockGuard lock(memory);
    if (lock.Get() == nullptr) {
        ModuleLog::Write(ModuleLog::Error, kTag, function, "DRAGDROP - drag file hdrop is null");
        return std::nullopt;
    }
    // The block's own size bounds every read; nothing past it is looked at.
    const SIZE_T size = lock.Size();
    const DropFiles::List list = DropFiles::Parse(static_cast<const unsigned char*>(lock.Get()), size);
    if (!list.Ok()) {
        ModuleLog::Write(ModuleLog::Error, kTag, function, "DRAGDROP - dropped file list refused: ",
                         DropFiles::Describe(list.error), ", block bytes ", static_cast<unsigned long long>(size));
        return std::nullopt;
    }
    // The reserve covers wide and ANSI names together, and wide names come first in the result.
    std::vector<std::wstring> names;
    names.reserve(list.Count());
    for (const std::u16string& name : list.wideNames) {
        names.emplace_back(name.begin(), name.end());
    }
    for (const std::string& name : list.ansiNames) {
        // ANSI lists are in the dropping program's code page.
        names.push_back(StringConv::AnsiToWide(name));
    }
    return names;
}

std::size_t Utf8Length(const wchar_t* text, std::size_t length)
{
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const unsigned c = static_cast<unsigned>(text[i]);
        if (c < 0x80) {
            bytes += 1;
        } else if (c < 0x800) {
            bytes += 2;
        } else if (c >= 0xD800 && c < 0xDC00 && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            bytes += 4;
            ++i;
        } else {
            bytes += 3;
        }
    }
    return bytes;
}
