/*
 * Tests the COM callback wrappers through ExecuteScriptCompleted and NavigationStarting. The
 * browser's references keep a wrapper and its captured state alive after the host drops its own.
 * QueryInterface answers only IUnknown and the handler's own interface. A handler that returns
 * normally passes its HRESULT through, while one that throws or is empty yields E_FAIL; this file
 * defines showCallbackAttention so those failures land in attentions.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/win/callback.h"

namespace billing::win {

namespace {
// Filled by showCallbackAttention and cleared before each case of FailuresNeverReachTheBrowser.
std::vector<std::string> attentions;
}  // namespace

void showCallbackAttention(std::string_view message) noexcept { attentions.emplace_back(message); }

namespace {

// Counts its own destruction, so the test can see when the captured state is freed and that it
// happens once.
struct Counted {
    explicit Counted(int& destroyed) : destroyed_(destroyed) {}
    ~Counted() { ++destroyed_; }
    int& destroyed_;
};

TEST(Callback, LivesAsLongAsTheBrowserHoldsItAndFreesItsStateOnce) {
    int destroyed = 0;
    int calls = 0;
    auto state = std::make_shared<Counted>(destroyed);
    auto host = ExecuteScriptCompleted::create([state, &calls](HRESULT, LPCWSTR) {
        ++calls;
        return S_OK;
    });
    // From here the lambda's copy is the only owner of the Counted, so its destruction marks the
    // end of the wrapper.
    state.reset();
    ICoreWebView2ExecuteScriptCompletedHandler* browser = host.get();
    EXPECT_EQ(browser->AddRef(), 2u);  // the browser keeps it
    host.reset();                      // the host lets go right after the call
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(browser->Invoke(S_OK, L"null"), S_OK);
    // AddRef returning 2 after Invoke shows the call kept the browser's reference intact.
    EXPECT_EQ(browser->AddRef(), 2u);
    EXPECT_EQ(browser->Release(), 1u);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(browser->Release(), 0u);
    EXPECT_EQ(destroyed, 1);
}

TEST(Callback, AnswersOnlyItsOwnInterfaceAndIUnknown) {
    auto handler = NavigationStarting::create(
        [](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs*) { return S_OK; });
    const struct {
        const char* name;
        GUID iid;
        HRESULT expected;
    } cases[] = {
        {"IUnknown", IID_IUnknown, S_OK},
        {"own", IidOf<ICoreWebView2NavigationStartingEventHandler>::value, S_OK},
        {"another handler", IidOf<ICoreWebView2NewWindowRequestedEventHandler>::value, E_NOINTERFACE},
        {"the view", IidOf<ICoreWebView2>::value, E_NOINTERFACE},
        {"IDispatch", IID_IDispatch, E_NOINTERFACE},
    };
    for (const auto& c : cases) {
        // out starts non-null, so the failing cases show that QueryInterface clears it.
        void* out = reinterpret_cast<void*>(0x1234);
        EXPECT_EQ(handler->QueryInterface(c.iid, &out), c.expected) << c.name;
        if (c.expected == S_OK) {
            EXPECT_EQ(out, static_cast<void*>(handler.get())) << c.name;
            EXPECT_EQ(handler->Release(), 1u) << c.name;  // the query added exactly one
        } else {
            EXPECT_EQ(out, nullptr) << c.name;
        }
    }
    // A null out pointer is refused with E_POINTER instead of being written through.
    EXPECT_EQ(handler->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
}

TEST(Callback, FailuresNeverReachTheBrowser) {
    const struct {
        const char* name;
        std::function<HRESULT(HRESULT, LPCWSTR)> handler;
        HRESULT expected;
        std::vector<std::string> shown;
    } cases[] = {
        {"result passed through", [](HRESULT, LPCWSTR) { return S_FALSE; }, S_FALSE, {}},
        {"standard exception",
         [](HRESULT, LPCWSTR) -> HRESULT { throw std::runtime_error("Printer is busy."); },
         E_FAIL,
         {"Printer is busy."}},
        {"anything else", [](HRESULT, LPCWSTR) -> HRESULT { throw 42; }, E_FAIL, {}},
        {"no handler", nullptr, E_FAIL, {"bad_function_call"}},
    };
    for (const auto& c : cases) {
        attentions.clear();
        auto callback = ExecuteScriptCompleted::create(c.handler);
        EXPECT_EQ(callback->Invoke(S_OK, L""), c.expected) << c.name;
        EXPECT_EQ(attentions, c.shown) << c.name;
    }
}

}  // namespace
}  // namespace billing::win
