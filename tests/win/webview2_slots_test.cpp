// Our own declarations of the browser runtime's interfaces against the slot
// list transcribed from the runtime's published order: a method in the wrong
// place would call something else at run time, silently.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/win/webview2.h"
#include "webview2_slots.inc"

namespace {

// GCC's member-function pointers (the Itanium layout, which mingw-w64 uses
// too) hold 1 + the byte offset of a virtual function in its vtable.
template <class Member>
long slotOf(Member member) {
    // Mirrors the pointer-to-member layout: a function word followed by a this-adjustment; for a
    // virtual function the word holds 1 plus the vtable byte offset.
    struct Representation {
        std::uintptr_t ptr;
        std::ptrdiff_t adj;
    } rep{};
    // Fails to compile if the member pointer is not two words, so the copy below cannot read past
    // it.
    static_assert(sizeof(Member) == sizeof(Representation));
    std::memcpy(&rep, &member, sizeof rep);
    // An even word is a plain function address, which cannot be compared with a slot, so it is
    // reported as -1 and will mismatch any listed slot.
    if ((rep.ptr & 1u) == 0) return -1;  // not a virtual function
    // Example on 64 bits: a word of 41 gives (41 - 1) / 8 = slot 5. Because IUnknown's three
    // methods take slots 0 to 2, the first method an interface declares itself sits in slot 3.
    return static_cast<long>((rep.ptr - 1) / sizeof(void*));
}

// One method's slot twice: listed comes from the transcribed list, declared from the compiled
// declaration via slotOf.
struct SlotRow {
    const char* interfaceName;
    const char* method;
    long listed;
    long declared;
};

// Returns one text per disagreeing row, in row order, and an empty vector when all agree; the
// swapped test compares these texts exactly.
std::vector<std::string> mismatches(const std::vector<SlotRow>& rows) {
    std::vector<std::string> wrong;
    for (const auto& row : rows) {
        if (row.listed != row.declared) {
            wrong.push_back(std::string(row.interfaceName) + "." + row.method + " listed " +
                            std::to_string(row.listed) + " declared " + std::to_string(row.declared));
        }
    }
    return wrong;
}

// Stringises the interface and method names and ends in a comma, so each list entry expands to one
// element inside a braced initialiser.
#define BILLING_SLOT_ROW(Interface, method, slot) SlotRow{#Interface, #method, slot, slotOf(&Interface::method)},

// Parses the hyphenated text into the GUID fields; if fewer than all 11 hex fields are read it
// records a test failure and returns a default-initialised GUID.
GUID parseGuid(const char* text) {
    GUID g{};
    unsigned d[11] = {};
    if (std::sscanf(text, "%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x", &d[0], &d[1], &d[2], &d[3], &d[4], &d[5], &d[6],
                    &d[7], &d[8], &d[9], &d[10]) != 11) {
        ADD_FAILURE() << "not an identifier: " << text;
        return g;
    }
    g.Data1 = d[0];
    g.Data2 = static_cast<unsigned short>(d[1]);
    g.Data3 = static_cast<unsigned short>(d[2]);
    // Data4 takes the last eight bytes in text order: the two after the third hyphen, then the six
    // of the final group.
    for (int i = 0; i < 8; ++i) g.Data4[i] = static_cast<unsigned char>(d[3 + i]);
    return g;
}

TEST(WebView2Declarations, EveryListedMethodSitsInItsSlot) {
    const std::vector<SlotRow> rows{BILLING_ALL_SLOTS(BILLING_SLOT_ROW)};
    // Ties the list macro to its stated count, so an entry dropped from the expansion is caught
    // before the slots are compared.
    ASSERT_EQ(static_cast<int>(rows.size()), kListedSlotCount);
    // Each mismatch is its own failure, so every misplaced method is named instead of stopping at
    // the first.
    for (const auto& wrong : mismatches(rows)) ADD_FAILURE() << wrong;
}

TEST(WebView2Declarations, EveryListedIdentifierMatches) {
    int checked = 0;
// Each IID entry compares the compiled identifier of the interface with the parsed text and counts
// itself; checked staying 0 would mean the list expanded to nothing.
#define BILLING_IID_ROW(Interface, text)                                                   \
    EXPECT_TRUE(IsEqualGUID(IidOf<Interface>::value, parseGuid(text))) << #Interface; \
    ++checked;
    BILLING_ALL_IIDS(BILLING_IID_ROW)
#undef BILLING_IID_ROW
    EXPECT_GT(checked, 0);
}

// The check itself: a controller declared with get_Bounds and put_Bounds in
// each other's place must be caught, and exactly there.
namespace swapped {
// Same order as the real controller except put_Bounds and get_Bounds, which land in slots 5 and 6
// instead of 6 and 5.
struct ICoreWebView2Controller : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL*) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Bounds(RECT) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Bounds(RECT*) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ZoomFactor(double*) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_ZoomFactor(double) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(ICoreWebView2ZoomFactorChangedEventHandler*,
                                                            EventRegistrationToken*) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventRegistrationToken) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT, double) = 0;
    virtual HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(ICoreWebView2MoveFocusRequestedEventHandler*,
                                                             EventRegistrationToken*) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventRegistrationToken) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_GotFocus(ICoreWebView2FocusChangedEventHandler*, EventRegistrationToken*) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_GotFocus(EventRegistrationToken) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_LostFocus(ICoreWebView2FocusChangedEventHandler*, EventRegistrationToken*) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_LostFocus(EventRegistrationToken) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(ICoreWebView2AcceleratorKeyPressedEventHandler*,
                                                                EventRegistrationToken*) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND*) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND) = 0;
    virtual HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() = 0;
    virtual HRESULT STDMETHODCALLTYPE Close() = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2**) = 0;
};

// Page width and height take the same type: declared in each other's place
// they compile, the test browser (built from the same header) agrees, and
// every silent print would come out 297 mm wide. Only the slot list sees it.
struct ICoreWebView2PrintSettings : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Orientation(COREWEBVIEW2_PRINT_ORIENTATION*) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Orientation(COREWEBVIEW2_PRINT_ORIENTATION) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ScaleFactor(double*) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_ScaleFactor(double) = 0;
    // The height pair takes slots 7 and 8 and the width pair 9 and 10, the reverse of the list;
    // nothing else moves.
    virtual HRESULT STDMETHODCALLTYPE get_PageHeight(double*) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_PageHeight(double) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_PageWidth(double*) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_PageWidth(double) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_MarginTop(double*) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_MarginTop(double) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_MarginBottom(double*) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_MarginBottom(double) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_MarginLeft(double*) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_MarginLeft(double) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_MarginRight(double*) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_MarginRight(double) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ShouldPrintBackgrounds(BOOL*) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_ShouldPrintBackgrounds(BOOL) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ShouldPrintSelectionOnly(BOOL*) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_ShouldPrintSelectionOnly(BOOL) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ShouldPrintHeaderAndFooter(BOOL*) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_ShouldPrintHeaderAndFooter(BOOL) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_HeaderTitle(LPWSTR*) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_HeaderTitle(LPCWSTR) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_FooterUri(LPWSTR*) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_FooterUri(LPCWSTR) = 0;
};
}  // namespace swapped

TEST(WebView2Declarations, TheCheckCatchesASwappedPair) {
// Points the same per-interface slot lists at the swapped declarations instead of the real ones.
#define BILLING_SWAPPED_ROW(Interface, method, slot) \
    SlotRow{#Interface, #method, slot, slotOf(&swapped::Interface::method)},
    struct Case {
        const char* name;
        std::vector<SlotRow> rows;
        std::vector<std::string> wrong;
    };
    // The expected texts follow the list's row order and name only the moved methods; every other
    // row must still agree.
    const std::vector<Case> cases{
        {"controller bounds",
         {BILLING_SLOTS_ICoreWebView2Controller(BILLING_SWAPPED_ROW)},
         {"ICoreWebView2Controller.get_Bounds listed 5 declared 6",
          "ICoreWebView2Controller.put_Bounds listed 6 declared 5"}},
        {"print page width and height",
         {BILLING_SLOTS_ICoreWebView2PrintSettings(BILLING_SWAPPED_ROW)},
         {"ICoreWebView2PrintSettings.get_PageWidth listed 7 declared 9",
          "ICoreWebView2PrintSettings.put_PageWidth listed 8 declared 10",
          "ICoreWebView2PrintSettings.get_PageHeight listed 9 declared 7",
          "ICoreWebView2PrintSettings.put_PageHeight listed 10 declared 8"}},
    };
#undef BILLING_SWAPPED_ROW
    // Comparing whole vectors means an extra, missing or reordered mismatch fails the case, not
    // just a missing one.
    for (const auto& c : cases) EXPECT_EQ(mismatches(c.rows), c.wrong) << c.name;
}

}  // namespace
