#pragma once
// A holder for secret bytes (the session key) whose every buffer is wiped with
// SecureZeroMemory before it goes back to the heap: when the holder is destroyed, cleared,
// reassigned or grows. Unlike std::string it keeps no short-string buffer inside the object,
// so a moved-from or destroyed holder leaves no copy behind. Copies are holders too.
#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

// SecureZeroMemory, which the compiler may not drop (suite/adapt, beside SecurityEncryptUtil).
void WipeSecretBytes(void* data, std::size_t length) noexcept;

template <class T, class Base = std::allocator<T>>
struct WipingAllocator : Base {
    using value_type = T;
    template <class U>
    struct rebind {
        using other = WipingAllocator<U, typename std::allocator_traits<Base>::template rebind_alloc<U>>;
    };

    WipingAllocator() = default;
    template <class U, class B>
    WipingAllocator(const WipingAllocator<U, B>& other) noexcept : Base(static_cast<const B&>(other))
    {
    }

    T* allocate(std::size_t n) { return std::allocator_traits<Base>::allocate(*this, n); }
    void deallocate(T* p, std::size_t n) noexcept
    {
        if (p) WipeSecretBytes(p, n * sizeof(T));
        std::allocator_traits<Base>::deallocate(*this, p, n);
    }

    friend bool operator==(const WipingAllocator&, const WipingAllocator&) { return true; }
};

template <class Base>
class BasicSecretString {
public:
    BasicSecretString() = default;
    BasicSecretString(std::string_view text) : bytes(text.begin(), text.end()) {}
    BasicSecretString(const char* text) : BasicSecretString(std::string_view(text)) {}
    BasicSecretString(const BasicSecretString&) = default;
    BasicSecretString(BasicSecretString&&) noexcept = default;
    BasicSecretString& operator=(const BasicSecretString& other)
    {
        if (this != &other) Assign(other.View());
        return *this;
    }
    BasicSecretString& operator=(BasicSecretString&& other) noexcept
    {
        Clear();
        bytes.swap(other.bytes);
        return *this;
    }
    BasicSecretString& operator=(std::string_view text)
    {
        Assign(text);
        return *this;
    }
    BasicSecretString& operator=(const char* text) { return *this = std::string_view(text); }
    ~BasicSecretString() { Clear(); }

    // Wipes the bytes in place (the buffer itself is wiped again when it is released).
    void Clear() noexcept
    {
        if (!bytes.empty()) WipeSecretBytes(bytes.data(), bytes.size());
        bytes.clear();
    }

    const char* data() const { return bytes.data(); }
    std::size_t size() const { return bytes.size(); }
    bool empty() const { return bytes.empty(); }
    std::string_view View() const { return std::string_view(bytes.data(), bytes.size()); }
    operator std::string_view() const { return View(); }

    friend bool operator==(const BasicSecretString& a, std::string_view b) { return a.View() == b; }

private:
    void Assign(std::string_view text)
    {
        Clear();
        bytes.assign(text.begin(), text.end());
    }

    std::vector<char, WipingAllocator<char, Base>> bytes;
};

using SecretString = BasicSecretString<std::allocator<char>>;
