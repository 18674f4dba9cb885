#pragma once
// Security attributes for the hub's pipe: a DACL that grants the current user and
// SYSTEM full access and nobody else anything.
#include <windows.h>

#include <vector>

class PipeSecurity {
public:
    bool Init();
    SECURITY_ATTRIBUTES* Attributes() { return &attributes; }

private:
    std::vector<BYTE> userSid;
    std::vector<BYTE> systemSid;
    std::vector<BYTE> acl;
    SECURITY_DESCRIPTOR descriptor{};
    SECURITY_ATTRIBUTES attributes{};
};
