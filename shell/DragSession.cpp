/*
 * Current copies the atomic look-up once, so the null check and the call see the same pointer.
 */
#include "shell/DragSession.h"

namespace {

std::atomic<DragSession::Lookup> g_lookup{nullptr};

} // namespace

void DragSession::InstallLookup(Lookup lookup)
{
    g_lookup = lookup;
}

std::shared_ptr<DragSession> DragSession::Current()
{
    const Lookup lookup = g_lookup;
    return lookup != nullptr ? lookup() : nullptr;
}
