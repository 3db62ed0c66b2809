// Calls inside a window procedure, on message-only windows owned by a thread of the test.
#include "framework/event_routing/event_routing_impl.h"
#include "framework/event_routing/in_wnd_proc_handling.h"
#include "framework/event_routing/tests/routing_test_support.h"

#include <atomic>
#include <thread>

namespace zel::event_routing {
namespace {

using impl::InWndProcHandlingManager;
using test::gate;

// Messages the window's own procedure saw.
std::vector<std::pair<UINT, WPARAM>> own_messages;
// Written on the window's thread while WM_NCDESTROY is handled and read on the test's thread,
// hence atomic.
std::atomic<bool> last_message_saw_own_procedure{false};

// The answer 77 for the routing message shows a sender that its message got through to this
// procedure, because the handling itself answers 0 to the messages it keeps.
LRESULT CALLBACK own_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == impl::in_wnd_proc_message()) {
        own_messages.emplace_back(message, wparam);
        return 77;
    }
    // The loop ends with the window's last message, so that a forged WM_DESTROY leaves the
    // window and its thread running.
    if (message == WM_NCDESTROY) {
        // This has to be checked inside WM_NCDESTROY. Once that message is done the handle is no
        // longer valid, and GetWindowLongPtrW could not show which procedure the window ended
        // with.
        last_message_saw_own_procedure =
            GetWindowLongPtrW(window, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(&own_procedure) &&
            InWndProcHandlingManager::Global()->Find(window) == nullptr;
        // Makes GetMessageW return 0, so the loop ends and the thread can be joined.
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

// A message-only window with its own thread and message loop.
class window_thread {
public:
    window_thread() {
        // The window is created on the thread that runs the loop, because Windows delivers a
        // window's messages on the thread that created it.
        thread_ = std::thread([this] {
            // Registered once per process and then shared by the windows of all the tests, since
            // registering the same class name a second time would fail.
            static const ATOM window_class = [] {
                WNDCLASSW wc{};
                wc.lpfnWndProc = &own_procedure;
                wc.hInstance = GetModuleHandleW(nullptr);
                wc.lpszClassName = L"zel routing test window";
                return RegisterClassW(&wc);
            }();
            window_ = CreateWindowExW(0, MAKEINTATOM(window_class), L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                      GetModuleHandleW(nullptr), nullptr);
            // Both members are stored before the gate opens, and the constructor returns only
            // after its wait, so the test's thread can read them without a lock.
            owner_ = GetCurrentThreadId();
            created_.open();
            MSG message;
            // The comparison with 0 also leaves the loop on -1, the error result, for which there
            // would be no message to dispatch.
            while (GetMessageW(&message, nullptr, 0, 0) > 0) {
                DispatchMessageW(&message);
            }
        });
        // Without a time limit: the first window of a loaded machine can take seconds, and a
        // window made after we gave up would never be destroyed (the watchdog bounds the wait).
        created_.wait(INFINITE);
    }

    // The join returns only after the loop has ended, and the loop ends with WM_NCDESTROY, so a
    // window the test has not destroyed itself must be destroyed first.
    ~window_thread() {
        if (window_ != nullptr) {
            destroy();
        }
        thread_.join();
    }

    // SendMessageW returns only when the window's thread has handled WM_CLOSE, and with it
    // WM_NCDESTROY, so whatever own_procedure noted is settled by then. Clearing window_ keeps the
    // destructor from closing the window a second time.
    void destroy() {
        SendMessageW(window_, WM_CLOSE, 0, 0);  // DefWindowProc destroys it on its own thread
        window_ = nullptr;
    }

    HWND window() const { return window_; }
    DWORD owner() const { return owner_; }

private:
    gate created_;
    HWND window_ = nullptr;
    DWORD owner_ = 0;
    std::thread thread_;
};

TEST(InWndProc, StartUpValuesAreTheRegisteredMessageAndAMarker) {
    EXPECT_EQ(impl::in_wnd_proc_message(),
              RegisterWindowMessageW(L"InWndProcHandlingManager-F11114B9-D845-458F-828D-30B1800AA4EA"));
    // Registered messages lie from 0xC000 to 0xFFFF, so the 0 of a failed registration would be
    // caught here.
    EXPECT_GE(impl::in_wnd_proc_message(), 0xC000u);
}

TEST(InWndProc, MarkerFallsBackWhenTheRandomDeviceFails) {
    EXPECT_EQ(impl::draw_marker([]() -> uint32_t { return 42; }), 42u);
    const auto failing = []() -> uint32_t { throw std::runtime_error("invalid random_device value"); };
    const uint32_t a = impl::draw_marker(failing);
    const uint32_t b = impl::draw_marker(failing);
    EXPECT_NE(a, b);  // drawn from the framework's generator, not a constant
}

TEST(InWndProc, OneHandlingPerWindowSubclassedOnce) {
    const window_thread owner;
    const auto events = std::make_shared<impl::EventRoutingImpl>();
    const auto manager = InWndProcHandlingManager::Global();
    const auto first = manager->GetForWindow(owner.window(), *events);
    const auto second = manager->GetForWindow(owner.window(), *events);
    EXPECT_EQ(first, second);
    // Had the second request subclassed the window again, the procedure remembered as the previous
    // one could have been the handling's own instead of the window's.
    EXPECT_EQ(first->previous_window_procedure(), &own_procedure);
    EXPECT_NE(first->GetTaskQueue(), nullptr);
}

TEST(InWndProc, PostedCallsRunInOrderOnTheOwnerThread) {
    const window_thread owner;
    const auto events = std::make_shared<impl::EventRoutingImpl>();
    const auto handling = InWndProcHandlingManager::Global()->GetForWindow(owner.window(), *events);
    std::vector<int> order;
    std::vector<DWORD> threads;
    gate done;
    for (int i = 1; i <= 3; ++i) {
        // The test keeps no pointer to the call, so the handling has to keep it alive until it has
        // run.
        EXPECT_TRUE(handling->PostCall(make_in_wnd_proc_call([&, i] {
            order.push_back(i);
            threads.push_back(GetCurrentThreadId());
            if (i == 3) {
                // Opened by the last call only. The two vectors have no lock, and the test reads
                // them after the wait, when no call is left to write to them.
                done.open();
            }
        })));
    }
    ASSERT_TRUE(done.wait(5000));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(threads, (std::vector<DWORD>(3, owner.owner())));
}

TEST(InWndProc, SentCallRunsOnTheOwnerThreadBeforeSendReturns) {
    const window_thread owner;
    const auto events = std::make_shared<impl::EventRoutingImpl>();
    const auto handling = InWndProcHandlingManager::Global()->GetForWindow(owner.window(), *events);
    DWORD ran_on = 0;
    const auto call = make_in_wnd_proc_call([&] { ran_on = GetCurrentThreadId(); });
    // SendCall gets a bare pointer, and `call` stays owned by the test. As it returns after the
    // call has run, ran_on can be a plain variable.
    EXPECT_EQ(handling->SendCall(call.get()), 0);
    EXPECT_EQ(ran_on, owner.owner());
}

TEST(InWndProc, ForeignUsesOfTheMessageArePassedOnOrIgnored) {
    const window_thread owner;
    const auto events = std::make_shared<impl::EventRoutingImpl>();
    const auto handling = InWndProcHandlingManager::Global()->GetForWindow(owner.window(), *events);
    // The list is shared by the whole file, so what earlier tests left in it would spoil the count
    // below.
    own_messages.clear();
    // One more than the marker is sure to differ from it, so the message must reach own_procedure
    // and come back with 77.
    const WPARAM foreign = impl::in_wnd_proc_marker() + 1;
    EXPECT_EQ(SendMessageW(owner.window(), impl::in_wnd_proc_message(), foreign, 0), 77);
    ASSERT_EQ(own_messages.size(), 1u);
    EXPECT_EQ(own_messages[0].second, foreign);

    // With the marker but a number that names no sent call: nothing runs, nothing breaks.
    EXPECT_EQ(SendMessageW(owner.window(), impl::in_wnd_proc_message(), impl::in_wnd_proc_marker(), 0x0BADF00D), 0);
    // The count is still 1: a message with the marker is kept from the window's own procedure even
    // when no call is found for it.
    EXPECT_EQ(own_messages.size(), 1u);
}

TEST(InWndProc, FailingCallIsContainedAndTheNextOneRuns) {
    const window_thread owner;
    const auto events = std::make_shared<impl::EventRoutingImpl>();
    const auto handling = InWndProcHandlingManager::Global()->GetForWindow(owner.window(), *events);
    const auto failing = make_in_wnd_proc_call([] { throw std::runtime_error("call failed"); });
    // The exception does not leave the window procedure. The result is 0, the same as for a call
    // that succeeded, so a sender cannot tell the two apart by it.
    EXPECT_EQ(handling->SendCall(failing.get()), 0);
    bool ran = false;
    const auto next = make_in_wnd_proc_call([&] { ran = true; });
    handling->SendCall(next.get());
    EXPECT_TRUE(ran);
}

TEST(InWndProc, DestroyGivesTheWindowItsProcedureBack) {
    window_thread owner;
    const auto events = std::make_shared<impl::EventRoutingImpl>();
    // Copied because destroy() sets the owner's own handle to null.
    const HWND window = owner.window();
    // Held until the end of the test, so a null from Find below means that the manager gave up its
    // entry, not merely that the object had died.
    const auto handling = InWndProcHandlingManager::Global()->GetForWindow(window, *events);
    last_message_saw_own_procedure = false;
    owner.destroy();
    EXPECT_TRUE(last_message_saw_own_procedure);
    EXPECT_EQ(InWndProcHandlingManager::Global()->Find(window), nullptr);
}

TEST(InWndProc, ForgedDestroyLeavesTheHandlingInPlace) {
    const window_thread owner;
    const auto events = std::make_shared<impl::EventRoutingImpl>();
    const auto handling = InWndProcHandlingManager::Global()->GetForWindow(owner.window(), *events);
    SendMessageW(owner.window(), WM_DESTROY, 0, 0);  // the window lives on
    // Giving the window back on WM_DESTROY would already have emptied this entry. The sent and the
    // posted call below then show that both ways still reach the living window.
    EXPECT_EQ(InWndProcHandlingManager::Global()->Find(owner.window()), handling);

    DWORD sent_ran_on = 0;
    const auto sent = make_in_wnd_proc_call([&] { sent_ran_on = GetCurrentThreadId(); });
    EXPECT_EQ(handling->SendCall(sent.get()), 0);
    EXPECT_EQ(sent_ran_on, owner.owner());

    gate posted_ran;
    EXPECT_TRUE(handling->PostCall(make_in_wnd_proc_call([&] { posted_ran.open(); })));
    EXPECT_TRUE(posted_ran.wait(5000));
}

TEST(InWndProc, ManagerGoingAwayGivesItsWindowsTheirProceduresBack) {
    const window_thread owner;
    const auto events = std::make_shared<impl::EventRoutingImpl>();
    // A manager of the test's own, so that the test can end it. The handling is still held at that
    // point, so the procedure has to be restored by the manager's end and not by the handling's.
    auto manager = std::make_shared<InWndProcHandlingManager>();
    const auto handling = manager->GetForWindow(owner.window(), *events);
    const auto own = reinterpret_cast<LONG_PTR>(&own_procedure);
    EXPECT_NE(GetWindowLongPtrW(owner.window(), GWLP_WNDPROC), own);
    manager.reset();
    EXPECT_EQ(GetWindowLongPtrW(owner.window(), GWLP_WNDPROC), own);
}

TEST(InWndProc, KeptObjectLivesUntilItsCookieGoes) {
    const window_thread owner;
    const auto events = std::make_shared<impl::EventRoutingImpl>();
    const auto handling = InWndProcHandlingManager::Global()->GetForWindow(owner.window(), *events);
    auto kept = make_in_wnd_proc_call([] {});
    const std::weak_ptr<IInWndProcCall> watch = kept;
    // Once `kept` is reset, the cookie is what holds the object. The weak pointer watches it
    // without prolonging its life.
    auto cookie = handling->KeepObject(kept);
    kept.reset();
    EXPECT_FALSE(watch.expired());
    cookie.reset();
    EXPECT_TRUE(watch.expired());
}

} // namespace
} // namespace zel::event_routing
