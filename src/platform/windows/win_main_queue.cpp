#include "platform/windows/win_main_queue.h"

namespace corvane::platform::win {
namespace {

constexpr const wchar_t* kQueueClass = L"CorvaneMainQueue";
constexpr UINT kDrainMessage = WM_APP + 20;

}  // namespace

MainQueue::~MainQueue() { stop(); }

Status MainQueue::start() {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  static const bool registered = [instance] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = MainQueue::window_proc;
    wc.hInstance = instance;
    wc.lpszClassName = kQueueClass;
    return RegisterClassExW(&wc) != 0;
  }();
  if (!registered) return fail("RegisterClassExW failed for the window thread's queue");
  main_thread_ = std::this_thread::get_id();
  hwnd_ = CreateWindowExW(0, kQueueClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, this);
  if (hwnd_ == nullptr) return fail("CreateWindowExW failed for the window thread's queue (" + std::to_string(GetLastError()) + ")");
  return {};
}

void MainQueue::post(std::function<void()> fn) {
  std::lock_guard lock(mutex_);
  if (stopped_ || hwnd_ == nullptr) return;
  queue_.push_back(std::move(fn));
  if (!wake_posted_) wake_posted_ = PostMessageW(hwnd_, kDrainMessage, 0, 0) != FALSE;
}

void MainQueue::drain() {
  for (;;) {
    std::function<void()> fn;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) {
        wake_posted_ = false;
        return;
      }
      fn = std::move(queue_.front());
      queue_.pop_front();
    }
    fn();
  }
}

void MainQueue::stop() {
  HWND hwnd = nullptr;
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    queue_.clear();
    hwnd = hwnd_;
    hwnd_ = nullptr;
  }
  if (hwnd != nullptr && on_main_thread()) DestroyWindow(hwnd);
}

LRESULT CALLBACK MainQueue::window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* queue = reinterpret_cast<MainQueue*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (message == kDrainMessage && queue != nullptr) {
    queue->drain();
    return 0;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

int MainQueue::run_loop() {
  MSG msg;
  BOOL got;
  while ((got = GetMessageW(&msg, nullptr, 0, 0)) != 0) {
    if (got == -1) return 1;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return static_cast<int>(msg.wParam);
}

}  // namespace corvane::platform::win
