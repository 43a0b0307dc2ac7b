/*
 * Aborts the whole test process when a case runs past a fixed bound. A background thread checks,
 * under the shared mutex, whether Arm has set a deadline that has now passed; Disarm suspends the
 * check until the next Arm. The destructor stops and joins the thread before it frees the state
 * they share.
 */
#include "tests/support/TestSupport.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

struct TWatchdog::TState {
  std::mutex M;
  std::condition_variable Cv;
  std::string Case;
  bool Armed = false, Stop = false;
  std::chrono::seconds Bound{0};
  std::chrono::steady_clock::time_point Deadline;
  std::thread Thread;
};

TWatchdog::TWatchdog(int Seconds) : FState(new TState) {
  FState->Bound = std::chrono::seconds(Seconds);
  // The thread captures the raw state pointer, which stays valid because the destructor joins the
  // thread before deleting it.
  FState->Thread = std::thread([S = FState] {
    std::unique_lock<std::mutex> L(S->M);
    while (!S->Stop) {
      if (S->Armed && std::chrono::steady_clock::now() > S->Deadline) {
        std::fprintf(stderr, "hostile case ran past %lld s: %s\n",
                     static_cast<long long>(S->Bound.count()), S->Case.c_str());
        std::abort();
      }
      // Wakes at least every 200 ms, so an abort can come up to that long after the deadline. A
      // notify from the destructor ends the wait early.
      S->Cv.wait_for(L, std::chrono::milliseconds(200));
    }
  });
}

TWatchdog::~TWatchdog() {
  {
    std::lock_guard<std::mutex> L(FState->M);
    FState->Stop = true;
  }
  FState->Cv.notify_all();
  FState->Thread.join();
  delete FState;
}

void TWatchdog::Arm(const std::string& Case) {
  std::lock_guard<std::mutex> L(FState->M);
  FState->Case = Case;
  // Each Arm starts a new deadline from now; Disarm leaves Case as it is.
  FState->Deadline = std::chrono::steady_clock::now() + FState->Bound;
  FState->Armed = true;
}

void TWatchdog::Disarm() {
  std::lock_guard<std::mutex> L(FState->M);
  FState->Armed = false;
}
