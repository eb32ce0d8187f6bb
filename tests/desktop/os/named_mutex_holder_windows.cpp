#include <windows.h>

#include <thread>

#include "named_mutex_holder.h"
#include "platform/windows/utf16.h"

namespace corvane::testing {

// A mutex owned by this thread would be free for the code under test on the same thread:
// a thread of its own takes it and keeps it until told to let go.
struct NamedMutexHolder::Held {
  HANDLE taken = nullptr;
  HANDLE release = nullptr;
  std::thread owner;
};

NamedMutexHolder::NamedMutexHolder(const std::string& name, bool foreign) : held_(std::make_unique<Held>()) {
  held_->taken = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  held_->release = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  bool took = false;
  const std::wstring wide = platform::win::widen(name);
  held_->owner = std::thread([this, wide, foreign, &took] {
    // Another account's default list admits only that account: one admitting nobody stands for it.
    SECURITY_DESCRIPTOR nobody{};
    ::InitializeSecurityDescriptor(&nobody, SECURITY_DESCRIPTOR_REVISION);
    ACL empty{};
    ::InitializeAcl(&empty, sizeof empty, ACL_REVISION);
    ::SetSecurityDescriptorDacl(&nobody, TRUE, &empty, FALSE);
    SECURITY_ATTRIBUTES attributes{sizeof attributes, &nobody, FALSE};
    HANDLE mutex = ::CreateMutexW(foreign ? &attributes : nullptr, TRUE, wide.c_str());
    took = mutex != nullptr && ::GetLastError() != ERROR_ALREADY_EXISTS;
    ::SetEvent(held_->taken);
    ::WaitForSingleObject(held_->release, INFINITE);
    if (mutex != nullptr) {
      ::ReleaseMutex(mutex);
      ::CloseHandle(mutex);
    }
  });
  ::WaitForSingleObject(held_->taken, INFINITE);
  holding_ = took;
  // Where the list is not enforced (Wine), the mutex cannot stand for another account's.
  if (holding_ && foreign) {
    if (HANDLE opened = ::OpenMutexW(SYNCHRONIZE, FALSE, wide.c_str())) {
      ::CloseHandle(opened);
      holding_ = false;
    }
  }
}

NamedMutexHolder::~NamedMutexHolder() {
  ::SetEvent(held_->release);
  if (held_->owner.joinable()) held_->owner.join();
  ::CloseHandle(held_->taken);
  ::CloseHandle(held_->release);
}

}  // namespace corvane::testing
