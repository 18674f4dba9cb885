#include "messages/Payload.h"

#include "ZivuzarOdirUzoza.h"
#include "platform/Log.h"
#include "platform/StringConv.h"

#include <cstring>
#include <memory>
#include <new>

namespace Payload {

std::string Base64Decode(const std::string& text)
{
    const int32_t length = static_cast<int32_t>(text.size());
    if (length <= 0) {
        ModuleLog::Write(ModuleLog::Error, "DragDropService", "DragDropService::Base64Decode",
                         "Base64Decode input str nullptr");
        return {};
    }
    std::unique_ptr<unsigned char[]> out(new (std::nothrow) unsigned char[static_cast<size_t>(length)]);
    if (!out) {
        ModuleLog::Write(ModuleLog::Error, "DragDropService", "DragDropService::Base64Decode",
                         "[Screnix] new outStr failed");
        return {};
    }
    std::memset(out.get(), 0, static_cast<size_t>(length));
    int written = ZivuzarOdirUzoza::Base64Decode(reinterpret_cast<const unsigned char*>(text.data()), length,
                                                 out.get());
    // The decoder promises 0..length; never read past the buffer if it does not keep that.
    if (written < 0) {
        written = 0;
    } else if (written > length) {
        written = length;
    }
    return std::string(reinterpret_cast<const char*>(out.get()), static_cast<size_t>(written));
}

std::string EncodeText(const std::wstring& text)
{
    return Base64Encode(StringConv::WideToUtf8(text));
}

std::wstring DecodeText(const std::string& token)
{
    return StringConv::Utf8ToWide(Base64Decode(token));
}

std::wstring LeafName(const std::wstring& path)
{
    return StringConv::FromUtf16(LeafName16(StringConv::ToUtf16(path)));
}

std::string JoinNames(const std::vector<std::wstring>& leafNames)
{
    std::vector<std::u16string> names;
    names.reserve(leafNames.size());
    for (const std::wstring& name : leafNames) {
        names.push_back(StringConv::ToUtf16(name));
    }
    return JoinNames16(names);
}

std::vector<std::wstring> SplitNames(const std::string& joinedUtf8)
{
    std::vector<std::wstring> names;
    for (const std::u16string& name : SplitNames16(joinedUtf8)) {
        names.push_back(StringConv::FromUtf16(name));
    }
    return names;
}

} // namespace Payload
