// Publisher check of the progress program: WinVerifyTrust on the open file, then the
// signer certificate's simple display name.
#include "progress/PublisherSignature.h"

#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <vector>

namespace FileDragDlgMgr {
namespace {

// Closes the verification state on every path; WinVerifyTrust may leave state behind
// even when it refuses the file.
class TrustState {
public:
    explicit TrustState(WINTRUST_DATA& data) : data(data) {}
    // The close reuses the same WINTRUST_DATA with the action switched to close and the same
    // action GUID; it runs only when verification left state behind.
    ~TrustState()
    {
        if (data.hWVTStateData != nullptr) {
            GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
            data.dwStateAction = WTD_STATEACTION_CLOSE;
            ::WinVerifyTrust(nullptr, &action, &data);
        }
    }
    TrustState(const TrustState&) = delete;
    TrustState& operator=(const TrustState&) = delete;

private:
    WINTRUST_DATA& data;
};

std::wstring SignerName(HANDLE stateData)
{
    CRYPT_PROVIDER_DATA* provider = ::WTHelperProvDataFromStateData(stateData);
    if (provider == nullptr) {
        return {};
    }
    // Signer 0 is the primary signer, not a counter-signer.
    CRYPT_PROVIDER_SGNR* signer = ::WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0);
    if (signer == nullptr) {
        return {};
    }
    CRYPT_PROVIDER_CERT* cert = ::WTHelperGetProvCertFromChain(signer, 0);
    if (cert == nullptr || cert->pCert == nullptr) {
        return {};
    }
    // A first call with no buffer returns the length including the terminator, so 1 or less means
    // an empty name.
    const DWORD chars = ::CertGetNameStringW(cert->pCert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, nullptr, 0);
    if (chars <= 1) {
        return {};
    }
    std::vector<wchar_t> name(chars, L'\0');
    ::CertGetNameStringW(cert->pCert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name.data(), chars);
    // Built from the buffer's start, so the copy stops at the terminator.
    return std::wstring(name.data());
}

} // namespace

UniqueHandle OpenPinned(const std::wstring& path)
{
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    // A failed open becomes a null handle, which VerifyDigitalSignature rejects at its first
    // check.
    return UniqueHandle(file == INVALID_HANDLE_VALUE ? nullptr : file);
}

bool VerifyDigitalSignature(HANDLE file, const std::wstring& path, const std::wstring& publisher)
{
    if (file == nullptr || file == INVALID_HANDLE_VALUE || publisher.empty()) {
        return false;
    }
    // Every check reads the file from its start.
    LARGE_INTEGER start{};
    // StartChecked checks the same handle once per publisher, so a read position left by an
    // earlier check must not carry over.
    if (!::SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) {
        return false;
    }

    WINTRUST_FILE_INFO fileInfo{};
    fileInfo.cbStruct = sizeof(fileInfo);
    fileInfo.pcwszFilePath = path.c_str();
    fileInfo.hFile = file;

    WINTRUST_DATA data{};
    data.cbStruct = sizeof(data);
    data.dwUIChoice = WTD_UI_NONE;
    // No revocation check and only cached URL retrieval, so verification does not reach the
    // network.
    data.fdwRevocationChecks = WTD_REVOKE_NONE;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &fileInfo;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    data.dwProvFlags = WTD_CACHE_ONLY_URL_RETRIEVAL;

    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    // Declared after fileInfo and data, so it is destroyed first and its close still sees both
    // alive.
    TrustState state(data);
    const LONG status = ::WinVerifyTrust(nullptr, &action, &data);
    if (status != ERROR_SUCCESS) {
        return false;
    }
    return SignerName(data.hWVTStateData) == publisher;
}

bool VerifyDigitalSignature(const std::wstring& path, const std::wstring& publisher)
{
    UniqueHandle file = OpenPinned(path);
    // The handle closes on return, so this form pins the file only for the check, not for a later
    // start.
    return VerifyDigitalSignature(file.Get(), path, publisher);
}

} // namespace FileDragDlgMgr
