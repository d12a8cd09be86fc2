#pragma once
// Ownership of COM references and runtime-allocated strings: one owner each,
// released when the owner goes, never copied.
#include <objbase.h>

#include <string>
#include <string_view>
#include <utility>

#include "host/win/webview2.h"

namespace billing::win {

// Holds one reference. Adopting a pointer takes over a reference the caller
// already has (what a creating call or an out parameter hands back); nothing
// here adds one implicitly.
template <class Interface>
class ComPtr {
public:
    ComPtr() = default;
    explicit ComPtr(Interface* adopted) noexcept : ptr_(adopted) {}
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ComPtr(ComPtr&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
    ComPtr& operator=(ComPtr&& other) noexcept {
        if (this != &other) reset(std::exchange(other.ptr_, nullptr));
        return *this;
    }
    ~ComPtr() { reset(); }

    // A second reference to an object someone else holds.
    static ComPtr share(Interface* borrowed) noexcept {
        if (borrowed) borrowed->AddRef();
        return ComPtr(borrowed);
    }

    Interface* get() const noexcept { return ptr_; }
    Interface* operator->() const noexcept { return ptr_; }
    explicit operator bool() const noexcept { return ptr_ != nullptr; }

    // For out parameters: drops what is held and lends the slot.
    Interface** put() noexcept {
        reset();
        return &ptr_;
    }

    void reset(Interface* adopted = nullptr) noexcept {
        Interface* old = std::exchange(ptr_, adopted);
        if (old) old->Release();
    }

    // Another interface of the same object, or nothing when it offers none.
    template <class Other>
    ComPtr<Other> query() const noexcept {
        ComPtr<Other> other;
        if (ptr_) {
            void* out = nullptr;
            if (SUCCEEDED(ptr_->QueryInterface(IidOf<Other>::value, &out))) other.reset(static_cast<Other*>(out));
        }
        return other;
    }

private:
    Interface* ptr_ = nullptr;
};

// A string the runtime allocated for us; freed with CoTaskMemFree.
class CoTaskString {
public:
    CoTaskString() = default;
    CoTaskString(const CoTaskString&) = delete;
    CoTaskString& operator=(const CoTaskString&) = delete;
    ~CoTaskString() { CoTaskMemFree(text_); }

    LPWSTR* put() noexcept {
        CoTaskMemFree(std::exchange(text_, nullptr));
        return &text_;
    }
    bool empty() const noexcept { return text_ == nullptr || *text_ == L'\0'; }
    bool present() const noexcept { return text_ != nullptr; }
    // A missing string reads as the empty text.
    std::u16string_view view() const noexcept {
        if (!text_) return {};
        return {reinterpret_cast<const char16_t*>(text_), std::char_traits<wchar_t>::length(text_)};
    }

private:
    LPWSTR text_ = nullptr;
};

inline const wchar_t* wide(const std::u16string& text) noexcept { return reinterpret_cast<const wchar_t*>(text.c_str()); }
inline std::u16string_view u16(const wchar_t* text) noexcept {
    if (!text) return {};
    return {reinterpret_cast<const char16_t*>(text), std::char_traits<wchar_t>::length(text)};
}

}  // namespace billing::win
