/*
 * Tests DocumentPrinter, which takes a print request, creates a print view, loads the HTML into it
 * and then opens the print dialog or prints silently with settings resolved from the request. Each
 * test scripts the next view through a shared ViewScript: nextView hands a FakePrintView to the
 * host, the printer takes ownership of it, and the test fires the view's asynchronous load and
 * print completions by hand. For systemPrint, outcomes arrive as "printer-result" events in
 * host.posted when the printer id is nonzero, and as attention dialogs when it is 0. printDocument
 * replies ok at once and shows only refusals and failures. After each step the tests check the
 * busy flag, which views are closed and what happens when a dialog lets a new request in.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "documents/print.h"
#include "documents/texts.h"
#include "support/fake_host.h"
#include "support/test_support.h"

namespace billing {
namespace {

using test::FakeHost;

// What the test sees of one print view and how that view behaves; shared
// with the view, which the document printer owns.
struct ViewScript {
    // The first five fields choose how the fake view answers the printer. The fields below them
    // record what the printer did with the view.
    bool loadAccepted = true;
    bool printable = true;
    bool dialogOpens = true;
    SilentPrinting silent = SilentPrinting::full;
    PrintSubmission submission = PrintSubmission::submitted;

    std::string html;
    // This holds the callback given to loadHtml. It stays empty until the printer starts a load,
    // and completeLoad asserts that it is set.
    std::function<void(bool)> loaded;
    std::function<void(PrintOutcome)> finished;
    int dialogsShown = 0;
    int prints = 0;
    // This is empty until print is called. It keeps the settings of the most recent silent print,
    // so the tests can read the resolved page size, copies and printer name.
    std::optional<PrintSettings> settings;
    bool closed = false;

    // The engine's side: completions arrive later, and never after close.
    void completeLoad(bool success) {
        // An ASSERT inside a void function only returns early. The callback is then skipped and
        // the test is marked failed.
        ASSERT_FALSE(closed);
        ASSERT_TRUE(loaded);
        // The callback is copied before it is called. The copy keeps the function object alive
        // even if the call reassigns or clears the stored callback, for example by starting the
        // next document.
        auto callback = loaded;
        callback(success);
    }
    void completePrint(PrintOutcome outcome) {
        ASSERT_FALSE(closed);
        ASSERT_TRUE(finished);
        // This copies the callback for the same reason as completeLoad. It matters here because a
        // failure dialog can start a new print while this callback is still running.
        auto callback = finished;
        callback(outcome);
    }
};

// Every call is recorded in, or answered from, the shared script. The test can still inspect the
// script after the printer has destroyed the view.
class FakePrintView : public PrintView {
public:
    explicit FakePrintView(std::shared_ptr<ViewScript> script) : script_(std::move(script)) {}
    bool loadHtml(const std::string& html, std::function<void(bool)> loaded) override {
        script_->html = html;
        script_->loaded = std::move(loaded);
        // The html and the callback are stored even when the load is refused. This lets a test
        // check what the printer tried to load.
        return script_->loadAccepted;
    }
    bool canPrint() override { return script_->printable; }
    bool showPrintDialog() override {
        ++script_->dialogsShown;
        return script_->dialogOpens;
    }
    SilentPrinting silentPrinting() override { return script_->silent; }
    PrintSubmission print(const PrintSettings& settings, std::function<void(PrintOutcome)> finished) override {
        ++script_->prints;
        script_->settings = settings;
        script_->finished = std::move(finished);
        return script_->submission;
    }
    // close only sets a flag. Later completions then trip the asserts in ViewScript, which shows
    // whether the printer ever drives a view it has closed.
    void close() noexcept override { script_->closed = true; }

private:
    std::shared_ptr<ViewScript> script_;
};

// A desktop whose attention dialog can run something while it is open, as a
// modal dialog's nested loop lets page requests in.
class DialogHost : public FakeHost {
public:
    void showTaskDialog(std::string_view instruction, std::string_view content) override {
        FakeHost::showTaskDialog(instruction, content);
        // std::exchange clears the hook before running it. The hook therefore runs for one dialog
        // only, and a dialog opened inside the hook does not run it again.
        if (whileDialogOpen) std::exchange(whileDialogOpen, nullptr)();
    }
    std::function<void()> whileDialogOpen;
};

class DocumentPrintTest : public testing::Test {
protected:
    // The next view the desktop creates, with its script.
    std::shared_ptr<ViewScript> nextView() {
        auto script = std::make_shared<ViewScript>();
        // The host hands this view out on its next print-view request. A test that calls nextView
        // twice without a request in between replaces the earlier, unused view.
        host.nextPrintView = std::make_unique<FakePrintView>(script);
        return script;
    }

    // The default html is a small nonempty document. Tests that only care about the config can
    // leave it out.
    static Json request(std::uint64_t printerId, Json config, std::string html = "<p>Bill 17</p>") {
        return Json{{"printerId", printerId}, {"html", std::move(html)}, {"config", std::move(config)}};
    }

    // The one outcome reported so far for printer 7, then forgotten.
    Json takeEvent() {
        // Each step is expected to report exactly one outcome. If nothing was posted, this returns
        // a null Json after the expectation has failed.
        EXPECT_EQ(host.posted.size(), 1u);
        if (host.posted.empty()) return nullptr;
        Json event = Json::parse(host.posted.back());
        // The posted messages are cleared so that the next takeEvent sees only what the following
        // step reports.
        host.posted.clear();
        return event;
    }
    std::string takeError() {
        const Json event = takeEvent();
        EXPECT_FALSE(event.value("ok", true));
        EXPECT_FALSE(event.contains("result"));
        return event.value("error", std::string());
    }

    DialogHost host;
    std::set<std::string> installed{"Counter A4", "Kitchen 80"};
    // The installed check is an exact, case-sensitive lookup in the installed set. Tests can add
    // or remove printer names before printing.
    DocumentPrinter printer{host, [this](std::string_view name) { return installed.contains(std::string(name)); }};
};

TEST_F(DocumentPrintTest, RequestsRefusedBeforeAnyViewIsCreated) {
    // A document of exactly kMaxPrintDocumentBytes is the largest accepted. One more byte is
    // refused.
    const std::string largest(kMaxPrintDocumentBytes, 'x');
    const struct {
        Json request;
        std::string message;
    } cases[] = {
        {request(7, Json::object(), ""), "Print document is too large. Print a smaller report."},
        {request(7, Json::object(), largest + "x"), "Print document is too large. Print a smaller report."},
        {request(7, {{"copies", 0}}), "Choose between 1 and 9 copies."},
        {request(7, {{"copies", 10}}), "Choose between 1 and 9 copies."},
        {request(7, {{"copies", 4294967297ull}}), "Choose between 1 and 9 copies."},
        {request(7, {{"copies", 2.5}}), "Choose between 1 and 9 copies."},
        {request(7, {{"copies", "2"}}), "[json.exception.type_error.302] type must be number, but is string"},
        {request(7, {{"target", "Counter a4"}}), "This printer is no longer installed. Search and select it again."},
        {Json{{"printerId", 7}}, "[json.exception.out_of_range.403] key 'html' not found"},
        {Json{{"printerId", 7}, {"html", 5}}, "[json.exception.type_error.302] type must be string, but is number"},
        {Json{{"printerId", 7}, {"html", "<p>"}, {"config", "A4"}},
         "[json.exception.type_error.306] cannot use value() with string"},
    };
    // None of these requests may create a view or leave the printer busy. A failed validation must
    // report and return to idle.
    for (const auto& c : cases) {
        printer.systemPrint(c.request);
        // Only the first 80 characters of the request are shown on failure. The long-document case
        // would otherwise print two megabytes.
        EXPECT_EQ(takeError(), c.message) << c.request.dump().substr(0, 80);
        EXPECT_FALSE(printer.documentPrintBusy());
    }
    // The count stays 0, which shows that every check runs before the host is asked for a view.
    EXPECT_EQ(host.printViewRequests, 0);

    // The bounds themselves pass: 2,000,000 bytes, 9 copies, an installed printer.
    auto view = nextView();
    // All three bounds are accepted together: the full size, 9 copies and an installed name.
    // Nothing is posted yet because the load has not completed.
    printer.systemPrint(request(7, {{"copies", 9}, {"target", "Counter A4"}}, largest));
    EXPECT_TRUE(host.posted.empty());
    EXPECT_TRUE(printer.documentPrintBusy());
    EXPECT_EQ(view->html.size(), kMaxPrintDocumentBytes);
}

TEST_F(DocumentPrintTest, PrintDocumentAlwaysRepliesOkAndReportsOnlyFailures) {
    // View creation is held pending, so the printer stays busy in its preparing state until
    // finishPrintViewCreation is called.
    host.deferPrintViewCreation = true;
    auto first = nextView();
    EXPECT_EQ(printer.printDocument(Json{{"html", "<p>Day report</p>"}}), (Json{{"ok", true}}));
    EXPECT_TRUE(printer.documentPrintBusy());

    // A second document while the first is still being prepared is refused;
    // the first is not disturbed.
    EXPECT_EQ(printer.printDocument(Json{{"html", "<p>Bill</p>"}}), (Json{{"ok", true}}));
    // printDocument carries no printer id, so the refusal goes to the attention dialog instead of
    // a posted event. Its reply is still ok.
    ASSERT_EQ(host.dialogs.size(), 1u);
    EXPECT_EQ(host.dialogs[0].first, "Billing needs your attention");
    EXPECT_EQ(host.dialogs[0].second, "A print document is already being prepared. Finish it before printing again.");
    EXPECT_TRUE(printer.documentPrintBusy());
    // The refused second request never asked the host for a view.
    EXPECT_EQ(host.printViewRequests, 1);

    host.finishPrintViewCreation();
    EXPECT_EQ(first->html, "<p>Day report</p>");
    first->completeLoad(true);
    // printDocument always asks for the dialog; its success is silent.
    EXPECT_EQ(first->dialogsShown, 1);
    EXPECT_EQ(first->prints, 0);
    // On the dialog route the job counts as done once the dialog is shown, so the busy flag is
    // cleared without any print call.
    EXPECT_FALSE(printer.documentPrintBusy());
    EXPECT_TRUE(host.posted.empty());
    EXPECT_EQ(host.dialogs.size(), 1u);

    // A missing html key throws out of printDocument itself instead of producing a dialog or an ok
    // reply.
    EXPECT_EQ(test::errorOf([&] { printer.printDocument(Json::object()); }),
              "[json.exception.out_of_range.403] key 'html' not found");
}

TEST_F(DocumentPrintTest, DialogRouteLeavesTheViewOpenUntilTheNextDocument) {
    auto first = nextView();
    printer.systemPrint(request(7, {{"target", "Counter A4"}}));
    first->completeLoad(true);
    // The dialog route reports "dialog-open" right after the load and is no longer busy. The view
    // stays open because the dialog is still using it.
    EXPECT_EQ(takeEvent(), (Json{{"event", "printer-result"}, {"ok", true}, {"printerId", 7},
                                 {"result", {{"status", "dialog-open"}}}}));
    EXPECT_FALSE(printer.documentPrintBusy());
    EXPECT_FALSE(first->closed);

    auto second = nextView();
    printer.systemPrint(request(7, Json::object()));
    // Only the next document closes the view left open by the dialog route. The new view stays
    // open.
    EXPECT_TRUE(first->closed);
    EXPECT_FALSE(second->closed);

    // closePrintView closes whichever view is current, here the second.
    printer.closePrintView();  // the main window goes
    EXPECT_TRUE(second->closed);
}

TEST_F(DocumentPrintTest, SilentRouteIsBusyUntilThePrintFinishes) {
    auto view = nextView();
    // paper "80" gives an 80 mm page width, and the colour and orientation values switch both
    // flags on.
    printer.systemPrint(request(7, {{"showDialog", false}, {"target", "Kitchen 80"}, {"copies", 2},
                                     {"paper", "80"}, {"colour", "color"}, {"orientation", "landscape"}}));
    view->completeLoad(true);
    ASSERT_EQ(view->prints, 1);
    EXPECT_EQ(view->dialogsShown, 0);
    // The silent route stays busy, and posts nothing, until the print completion arrives.
    EXPECT_TRUE(printer.documentPrintBusy());
    EXPECT_TRUE(host.posted.empty());
    EXPECT_EQ(view->settings->printerName, "Kitchen 80");
    EXPECT_EQ(view->settings->copies, 2);
    EXPECT_EQ(view->settings->pageWidthMm, 80);
    EXPECT_TRUE(view->settings->colour);
    EXPECT_TRUE(view->settings->landscape);

    // Another document meanwhile is refused and leaves this one alone.
    printer.systemPrint(request(8, Json::object()));
    // The refusal is addressed to the printer id of the refused request (8), not to the running
    // job's id (7).
    EXPECT_EQ(Json::parse(host.posted.back())["printerId"], 8);
    host.posted.clear();
    // The refusal must not close the view whose print is still pending.
    EXPECT_FALSE(view->closed);

    view->completePrint(PrintOutcome::succeeded);
    EXPECT_EQ(takeEvent(), (Json{{"event", "printer-result"}, {"ok", true}, {"printerId", 7},
                                 {"result", {{"status", "queued"}}}}));
    EXPECT_FALSE(printer.documentPrintBusy());
    EXPECT_TRUE(view->closed);
}

// For each case, arrange sets up the host or view before the request and drive fires the
// completions after it. Every case must then post one error and leave the printer idle.
TEST_F(DocumentPrintTest, EveryFailureClearsTheBusyFlagAndSaysWhy) {
    const DocumentTexts& texts = documentTexts();
    const Json silent = {{"showDialog", false}};
    struct Case {
        const char* what;
        Json config;
        std::function<void(FakeHost&, ViewScript&)> arrange;
        std::function<void(ViewScript&)> drive;
        std::string message;
    };
    // Most failures happen after a successful load, so they share this drive.
    const auto load = [](ViewScript& v) { v.completeLoad(true); };
    // The cases cover each stage: creating the view, loading, checking that printing is possible,
    // opening the dialog, silent support, submission, the final outcome and config values read
    // after the load.
    const Case cases[] = {
        {"creation refused", Json::object(), [](FakeHost& h, ViewScript&) { h.printViewCreationAccepted = false; },
         [](ViewScript&) {}, "Print preview could not start."},
        {"no view", Json::object(), [](FakeHost& h, ViewScript&) { h.nextPrintView.reset(); }, [](ViewScript&) {},
         std::string(texts.viewNotOpened)},
        {"load refused", Json::object(), [](FakeHost&, ViewScript& v) { v.loadAccepted = false; },
         [](ViewScript&) {}, "Print preview could not be prepared."},
        {"load failed", Json::object(), nullptr, [](ViewScript& v) { v.completeLoad(false); },
         "Print preview did not load. Your saved bill is retained."},
        {"cannot print", Json::object(), [](FakeHost&, ViewScript& v) { v.printable = false; }, load,
         std::string(texts.printingUnavailable)},
        {"dialog failed", Json::object(), [](FakeHost&, ViewScript& v) { v.dialogOpens = false; }, load,
         std::string(texts.dialogNotOpened)},
        {"no silent printing", silent, [](FakeHost&, ViewScript& v) { v.silent = SilentPrinting::unavailable; },
         load, std::string(texts.silentUnavailable)},
        {"no printer choice, target", {{"showDialog", false}, {"target", "Counter A4"}},
         [](FakeHost&, ViewScript& v) { v.silent = SilentPrinting::withoutPrinterChoice; }, load,
         std::string(texts.printerChoiceUnavailable)},
        {"no printer choice, copies", {{"showDialog", false}, {"copies", 2}},
         [](FakeHost&, ViewScript& v) { v.silent = SilentPrinting::withoutPrinterChoice; }, load,
         std::string(texts.printerChoiceUnavailable)},
        {"settings not created", silent,
         [](FakeHost&, ViewScript& v) { v.submission = PrintSubmission::settingsNotCreated; }, load,
         "Print settings could not be created."},
        {"print refused", silent, [](FakeHost&, ViewScript& v) { v.submission = PrintSubmission::refused; }, load,
         std::string(texts.submissionRefused)},
        {"printer unavailable", silent, nullptr,
         [](ViewScript& v) {
             v.completeLoad(true);
             v.completePrint(PrintOutcome::printerUnavailable);
         },
         "Printer is unavailable. Check its power, connection and driver."},
        {"printing stopped", silent, nullptr,
         [](ViewScript& v) {
             v.completeLoad(true);
             v.completePrint(PrintOutcome::failed);
         },
         "Printing stopped. Check the printer before retrying."},
        // Read only once the view exists: the flag must not stay set.
        {"showDialog of the wrong type", {{"showDialog", "no"}}, nullptr, load,
         "[json.exception.type_error.302] type must be boolean, but is string"},
        {"margin of the wrong type", {{"showDialog", false}, {"margin", "5"}}, nullptr, load,
         "[json.exception.type_error.302] type must be number, but is string"},
        {"paper of the wrong type", {{"showDialog", false}, {"paper", 80}}, nullptr, load,
         "[json.exception.type_error.302] type must be string, but is number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // This resets the flag that the "creation refused" case turns off. Without it, every later
        // case would fail at creation.
        host.printViewCreationAccepted = true;
        auto view = nextView();
        // arrange is null for cases that only differ in how they are driven.
        if (c.arrange) c.arrange(host, *view);
        printer.systemPrint(request(7, c.config));
        c.drive(*view);
        EXPECT_EQ(takeError(), c.message);
        EXPECT_FALSE(printer.documentPrintBusy());
    }

    // Without a printer id a failure reaches the attention dialog instead.
    auto view = nextView();
    // Printer id 0 has nowhere to post, so the load failure must appear as the latest attention
    // dialog.
    printer.systemPrint(request(0, Json::object()));
    view->completeLoad(false);
    EXPECT_TRUE(host.posted.empty());
    ASSERT_FALSE(host.dialogs.empty());
    EXPECT_EQ(host.dialogs.back().second, "Print preview did not load. Your saved bill is retained.");
}

TEST_F(DocumentPrintTest, WithoutPrinterChoiceTheDefaultPrinterStillPrintsOneCopy) {
    auto view = nextView();
    // withoutPrinterChoice refuses only when a target or copies are asked for, as the failure
    // cases show. With neither, the default printer prints one copy.
    view->silent = SilentPrinting::withoutPrinterChoice;
    printer.systemPrint(request(7, {{"showDialog", false}}));
    view->completeLoad(true);
    EXPECT_EQ(view->prints, 1);
    EXPECT_TRUE(printer.documentPrintBusy());
}

TEST_F(DocumentPrintTest, ADocumentIsPrintedOnceHoweverManyLoadsComplete) {
    auto view = nextView();
    printer.systemPrint(request(7, {{"showDialog", false}}));
    // The extra completions are ignored once the print has been submitted. A second success does
    // not print again, and a later failure reports nothing.
    view->completeLoad(true);
    view->completeLoad(true);
    view->completeLoad(false);
    EXPECT_EQ(view->prints, 1);
    EXPECT_TRUE(host.posted.empty());

    // The view for the next request is prepared before the first print completes, because the
    // failure must come from a fresh view.
    auto failed = nextView();
    view->completePrint(PrintOutcome::succeeded);
    // This clears the "queued" event of the first document so that takeError sees only the next
    // one.
    host.posted.clear();
    printer.systemPrint(request(7, Json::object()));
    failed->completeLoad(false);
    // A success that arrives after a failed load must not revive the job. The dialog count stays 0
    // and only one error is reported.
    failed->completeLoad(true);
    EXPECT_EQ(failed->dialogsShown, 0);
    EXPECT_EQ(takeError(), "Print preview did not load. Your saved bill is retained.");
}

TEST_F(DocumentPrintTest, ANewDocumentFromInsideAFailureDialogDoesNotPullTheViewAway) {
    // The attention dialog runs a nested loop: a page request may start the
    // next document while the finished callback of the first is still running.
    auto first = nextView();
    // Printer id 0 sends the print failure to the attention dialog, which is where DialogHost runs
    // the hook.
    printer.systemPrint(request(0, {{"showDialog", false}}));
    first->completeLoad(true);
    std::shared_ptr<ViewScript> second;
    // The hook runs inside the dialog of the first document's failure. It starts and loads a
    // second document before the first's finished callback has returned.
    host.whileDialogOpen = [&] {
        second = nextView();
        printer.printDocument(Json{{"html", "<p>again</p>"}});
        second->completeLoad(true);
    };
    first->completePrint(PrintOutcome::failed);
    ASSERT_TRUE(second);
    // Only the first view is closed after the nested callback unwinds. The second keeps its dialog
    // open, and the printer is not left busy.
    EXPECT_TRUE(first->closed);
    EXPECT_EQ(second->dialogsShown, 1);
    EXPECT_FALSE(second->closed);
    EXPECT_FALSE(printer.documentPrintBusy());
}

TEST_F(DocumentPrintTest, CompletionsAfterThePrinterIsGoneDoNothing) {
    host.deferPrintViewCreation = true;
    // The view is queued but creation is deferred, so the request is still pending when the
    // printer is destroyed.
    nextView();
    {
        DocumentPrinter shortLived(host, [](std::string_view) { return true; });
        shortLived.systemPrint(request(7, Json::object()));
    }
    host.finishPrintViewCreation();
    // Finishing creation after the printer is gone posts nothing, so the late completion must not
    // touch the destroyed printer.
    EXPECT_TRUE(host.posted.empty());
}

// These cases call resolvePrintSettings directly. Margins are clamped to 0–15 mm and truncated to
// whole millimetres (7.9 becomes 7, 1e300 and the largest uint64 become 15). The default margin is
// 5 mm, or 5/25.4 inches. Only the exact paper strings "58" and "80" change the width; anything
// else keeps 210 mm.
TEST(PrintSettings, NumbersForTheEdgeCases) {
    const struct {
        Json config;
        double marginMm, marginInches, widthMm;
    } cases[] = {
        {Json::object(), 5, 0.1968503937007874, 210},
        {{{"margin", 20}}, 15, 15 / 25.4, 210},
        {{{"margin", -3}}, 0, 0, 210},
        {{{"margin", 15}}, 15, 15 / 25.4, 210},
        {{{"margin", 0}}, 0, 0, 210},
        {{{"margin", 7.9}}, 7, 7 / 25.4, 210},
        {{{"margin", 1e300}}, 15, 15 / 25.4, 210},
        {{{"margin", -1e300}}, 0, 0, 210},
        {{{"margin", 18446744073709551615ull}}, 15, 15 / 25.4, 210},
        {{{"paper", "58"}}, 5, 5 / 25.4, 58},
        {{{"paper", "80"}}, 5, 5 / 25.4, 80},
        {{{"paper", "A4"}}, 5, 5 / 25.4, 210},
        {{{"paper", "80mm"}}, 5, 5 / 25.4, 210},
        {{{"paper", ""}}, 5, 5 / 25.4, 210},
    };
    for (const auto& c : cases) {
        const PrintSettings s = resolvePrintSettings(c.config, 1, "");
        SCOPED_TRACE(c.config.dump());
        EXPECT_EQ(s.marginMm, c.marginMm);
        EXPECT_EQ(s.marginInches, c.marginInches);
        EXPECT_EQ(s.pageWidthMm, c.widthMm);
        // Inches are always millimetres divided by 25.4. For example, a 58 mm page is 58 / 25.4 =
        // 2.2834… inches, as checked after the loop.
        EXPECT_EQ(s.pageWidthInches, c.widthMm / 25.4);
        EXPECT_EQ(s.pageHeightMm, 297);
        // The page height is 297 mm in every case, which is 297 / 25.4 = 11.6929… inches.
        EXPECT_EQ(s.pageHeightInches, 11.692913385826772);
        EXPECT_FALSE(s.landscape);
        EXPECT_FALSE(s.colour);
        EXPECT_TRUE(s.printBackgrounds);
        EXPECT_FALSE(s.printHeaderAndFooter);
    }
    EXPECT_EQ(resolvePrintSettings({{"paper", "58"}}, 1, "").pageWidthInches, 2.283464566929134);

    // Orientation and colour match only their exact lowercase values, and only under the keys
    // "orientation" and "colour". "Landscape", "COLOR" and a "color" key all leave the flags off.
    const struct {
        Json config;
        bool landscape, colour;
    } switches[] = {
        {{{"orientation", "landscape"}}, true, false},
        {{{"orientation", "Landscape"}}, false, false},
        {{{"orientation", "portrait"}}, false, false},
        {{{"colour", "color"}}, false, true},
        {{{"colour", "colour"}}, false, false},
        {{{"colour", "COLOR"}}, false, false},
        {{{"color", "color"}}, false, false},
    };
    for (const auto& c : switches) {
        const PrintSettings s = resolvePrintSettings(c.config, 3, "Kitchen 80");
        EXPECT_EQ(s.landscape, c.landscape) << c.config.dump();
        EXPECT_EQ(s.colour, c.colour) << c.config.dump();
        // The copies and printer name passed in are copied into the settings unchanged, whatever
        // the config holds.
        EXPECT_EQ(s.copies, 3);
        EXPECT_EQ(s.printerName, "Kitchen 80");
    }
}

}  // namespace
}  // namespace billing
