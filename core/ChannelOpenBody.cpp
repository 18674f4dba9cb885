#include "core/ChannelOpenBody.h"

#include <istream>
#include <locale>
#include <streambuf>

namespace Payload {
namespace {

// A read-only stream buffer over a message body, without copying it.
class ViewBuffer : public std::streambuf {
public:
    ViewBuffer(const char* data, std::size_t size)
    {
        char* begin = const_cast<char*>(data); // read only: the put area is never set
        setg(begin, begin, begin + (data ? size : 0));
    }

    // The next whitespace-delimited token, as `>> std::string` would read it, as a view of
    // the body; empty once the stream has failed.
    std::string_view NextToken(std::istream& in)
    {
        if (!(in >> std::ws) || gptr() == egptr()) {
            return std::string_view();
        }
        const std::ctype<char>& kinds = std::use_facet<std::ctype<char>>(in.getloc());
        const char* start = gptr();
        const char* end = start;
        while (end != egptr() && !kinds.is(std::ctype_base::space, *end)) {
            ++end;
        }
        // gbump takes an int: step through a long token in parts.
        for (std::size_t left = static_cast<std::size_t>(end - start); left != 0;) {
            const int step = left > 0x40000000 ? 0x40000000 : static_cast<int>(left);
            gbump(step);
            left -= static_cast<std::size_t>(step);
        }
        return std::string_view(start, static_cast<std::size_t>(end - start));
    }
};

} // namespace

ChannelOpen ParseChannelOpen(const char* body, std::size_t size)
{
    ChannelOpen open;
    ViewBuffer view(body, size);
    std::istream in(&view);
    in >> open.networkType >> open.localIp >> open.networkId >> open.supportChallenge;
    open.sessionKey = view.NextToken(in);
    in >> open.localRandomVector >> open.remoteRandomVector;
    return open;
}

} // namespace Payload
